/*
 * Forwards drawing and ticking to one sprite, which may be null; a hidden element is not drawn but
 * its sprite still updates.
 */
#include "engine/ui/UISprite.h"

#include "engine/ui/SpriteBank.h"

CUISprite::CUISprite(int32_t id, CSprite* sprite) : CUIElement(id), m_sprite(sprite) {
    if (m_sprite) m_sprite->SetPosition(0, 0);
}

void CUISprite::Draw(const CImageView& view, int x, int y) {
    if (m_state != kUIHidden && m_sprite) m_sprite->Draw(view, x, y, m_doubleSize != 0);
}

void CUISprite::Update(float dtMs) {
    if (m_sprite) m_sprite->Update(dtMs);
}

/*
 * Holds a list of elements and passes drawing, ticking, mouse and key events to them in the order
 * they were added. AddElement takes ownership: RemoveElement, RemoveAll and the destructor delete
 * what it was given. Screens read results by polling, and the state queries share one search
 * position, m_cursor. Closing the input stops mouse and key events only, so elements are still
 * updated and drawn.
 */
#include "engine/ui/UIManager.h"

#include "engine/ui/DibBlendTables.h"

int32_t CUIElement::GetIdIfState(int32_t state) { return m_state == state ? m_id : -1; }

bool CUIElement::IsActivated() { return m_state == kUIClicked || m_state == kUISelectedHover; }

void CUIElement::SetStateIfId(int32_t id, int32_t state) {
    if (id == m_id) m_state = state;
}

void CUIElement::SetEnabled(bool flag) { m_enabled = flag ? 1 : 0; }

CUIManager::CUIManager() : CUIElement(-1) { BuildBlendTables(); }

CUIManager::~CUIManager() { RemoveAll(); }

// Searches from m_cursor round to the start and leaves m_cursor just past the hit, so repeated
// polls take matching elements in turn. With three elements, 0 and 2 clicked and the cursor at 1,
// the first call returns the id of 2 and sets the cursor to 3; the next wraps to 0 and returns the
// id of 0. A query for kUIClicked also accepts kUISelectedHover.
int32_t CUIManager::GetIdIfState(int32_t state) {
    const int32_t alt = state == kUIClicked ? kUISelectedHover : state;
    const uint32_t n = uint32_t(m_elements.size());
    if (m_cursor >= n) m_cursor = 0;
    auto ask = [&](uint32_t i, int32_t& out) {
        const int32_t a = m_elements[i]->GetIdIfState(state);
        const int32_t b = m_elements[i]->GetIdIfState(alt);
        if (a == -1 && b == -1) return false;
        m_cursor = i + 1;
        out = a != -1 ? a : b;
        return true;
    };
    int32_t id;
    const uint32_t start = m_cursor;
    for (uint32_t i = start; i < n; ++i)
        if (ask(i, id)) return id;
    for (uint32_t i = 0; i < start; ++i)
        if (ask(i, id)) return id;
    m_cursor = 0;
    return -1;
}

int32_t CUIManager::GetHoverId() {
    const int32_t id = GetIdIfState(kUIHover);
    return id != -1 ? id : GetIdIfState(kUISelectedHover);
}

void CUIManager::Draw(const CImageView& view, int x, int y) {
    for (CUIElement* e : m_elements) e->Draw(view, x, y);
}

void CUIManager::SetStateIfId(int32_t id, int32_t state) {
    for (CUIElement* e : m_elements) e->SetStateIfId(id, state);
}

void CUIManager::OnMouse(int x, int y, int button) {
    if (!m_inputOpen) return;
    for (CUIElement* e : m_elements) e->OnMouse(x, y, button);
}

void CUIManager::OnKey(int key, int character) {
    if (!m_inputOpen) return;
    for (CUIElement* e : m_elements) e->OnKey(key, character);
}

void CUIManager::Update(float dtMs) {
    for (CUIElement* e : m_elements) e->Update(dtMs);
}

void CUIManager::SetEnabled(bool flag) {
    for (CUIElement* e : m_elements) e->SetEnabled(flag);
}

void CUIManager::ResetStates() {
    for (CUIElement* e : m_elements)
        if (e->m_state != kUIHidden) e->m_state = kUINormal;
}

void CUIManager::SetInputBlocked(bool flag) { m_inputOpen = flag ? 0 : 1; }

void CUIManager::AddElement(CUIElement* element) {
    if (element) m_elements.push_back(element);
}

// Only the first element with this id goes. The break is needed because erase invalidates the
// iterator.
void CUIManager::RemoveElement(int32_t id) {
    for (auto it = m_elements.begin(); it != m_elements.end(); ++it) {
        if ((*it)->m_id == id) {
            CUIElement* e = *it;
            m_elements.erase(it);
            delete e;
            break;
        }
    }
    m_cursor = 1;
}

// Swapping first means the manager's list is already empty while the destructors run.
void CUIManager::RemoveAll() {
    std::vector<CUIElement*> old;
    old.swap(m_elements);
    for (CUIElement* e : old) delete e;
}

CUIElement* CUIManager::GetElement(int index) const {
    return index >= 0 && index < int(m_elements.size()) ? m_elements[size_t(index)] : nullptr;
}

CUIElement* CUIManager::FindElement(int32_t id) const {
    for (CUIElement* e : m_elements)
        if (e->m_id == id) return e;
    return nullptr;
}

// Sprite banks: one ".bin" file holding named sprites (animations of frames, each frame a list of
// image pieces) and the palettised image blocks they show. A bank keeps the whole file in one
// buffer; CSprite is a small animated, movable instance of one named sprite inside it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ui/Dib.h"
#include "platform/FileSystem.h"

struct CImageView;


class CSpriteBank;

// Sprites belong to their bank. Callers hold a null sprite when a name was not found and skip it.
class CSprite {
public:
    // entry: byte offset of the sprite entry in the bank buffer; the bank has validated it.
    CSprite(const CSpriteBank* bank, uint32_t entry);

    void SetFrame(int index);
    void NextFrame();
    void PrevFrame();
    void Update(float dt);

    int GetWidth() const;
    int GetHeight() const;
    int GetOffsetX() const;
    int GetOffsetY() const;
    void GetBounds(DibRect& out) const;
    bool GetHitRect(DibRect& out) const;
    bool HitTest(float x, float y) const;
    // 1 when drawn (or the frame has no pieces), 0 when hidden or without a current frame.
    int Draw(const CImageView& view, int x, int y, bool doubleSize) const;
    int DrawAtPosition(const CImageView& view) const;
    // The bank's buffer moved: entry offsets stay valid, the frame is selected again.
    void Rebase(const CSpriteBank* bank);

    int GetFrameIndex() const { return m_frame; }
    int GetFrameCount() const { return m_frameCount; }
    bool HasCurrentFrame() const { return m_hasFrame; }
    // Duration of the current frame as the animation uses it (never below the minimum step).
    float GetFrameDuration() const;
    const std::string& GetName() const { return m_name; }

    void SetPosition(float x, float y) { m_x = x; m_y = y; }
    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    void SetVelocity(float x, float y) { m_vx = x; m_vy = y; }
    void SetAcceleration(float x, float y) { m_ax = x; m_ay = y; }
    void SetSpeed(float s) { m_speed = s; }
    float GetSpeed() const { return m_speed; }
    void SetClipRect(const DibRect& r) { m_clip = r; }
    const DibRect& GetClipRect() const { return m_clip; }

    uint32_t m_loop = 1;
    uint32_t m_visible = 1;
    uint32_t m_animate = 1;

private:
    friend class CSpriteBank;
    struct Piece {
        DibRect src;
        int32_t offX, offY;
        uint32_t image;  // offset of the image block (after the 64-byte image header)
    };
    bool ReadPiece(int i, Piece& out) const;
    int PieceCount() const;

    const CSpriteBank* m_bank = nullptr;
    uint32_t m_entry = 0;
    std::string m_name;
    int m_frame = 0;
    float m_accum = 0.0f;
    float m_speed = 1.0f;
    float m_x = 0, m_y = 0, m_vx = 0, m_vy = 0, m_ax = 0, m_ay = 0;
    int m_frameCount = 0;
    bool m_hasFrame = false;
    uint32_t m_frameRec = 0;  // offset of the current frame record
    DibRect m_clip{0, 0, 1000000, 1000000};
};

class CSpriteBank {
public:
    CSpriteBank();
    ~CSpriteBank();
    CSpriteBank(const CSpriteBank&) = delete;
    CSpriteBank& operator=(const CSpriteBank&) = delete;

    int Load(const char* path);
    int Open(const char* path);
    void ReadChunk(uint32_t size);
    int GetProgress() const { return m_progress; }
    void PrepareImages();
    CSprite* CreateSprite(const char* name);
    void Reload();
    // Takes a bank already in memory (tests, tools); validated like a file.
    bool LoadFromMemory(const std::vector<uint8_t>& data);

    // The sprite entries in table order (tools and tests list a bank's contents).
    int GetSpriteCount() const;
    const char* GetSpriteName(int index) const;

    const uint8_t* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }
    uint32_t GetSize() const { return uint32_t(m_data.size()); }
    int GetPreparedDepth() const { return m_preparedDepth; }
    bool IsValid() const { return m_valid; }

    // Bounds-checked readers over the buffer; false when the field lies outside it.
    bool ReadU32(uint32_t off, uint32_t& v) const;
    bool ReadI32(uint32_t off, int32_t& v) const;
    bool ReadF32(uint32_t off, float& v) const;
    // Size in bytes of a validated image block at that offset, 0 when it did not validate.
    uint32_t ImageBlockSize(uint32_t off) const;

private:
    void Validate();
    bool ValidateSprite(uint32_t off);
    bool ValidateFrame(uint32_t off);
    bool ValidateImageEntry(uint32_t off);

    std::vector<uint8_t> m_data;
    platform::File m_file;
    uint32_t m_fileSize = 0;
    int m_progress = -2;
    std::vector<CSprite*> m_sprites;
    std::string m_path;
    bool m_hasPath = false;
    int m_preparedDepth = 15;
    uint32_t m_readPos = 0;
    bool m_valid = false;
    bool m_readFailed = false;
    // image block offset -> validated block size
    std::unordered_map<uint32_t, uint32_t> m_blocks;
};

// The display bit depth the banks prepare their images for (15, 16, 24 or 32; 0 before a
// rasterizer exists), as the shell's rasterizer switch and the layers' render last set it.
extern int32_t DisplayBitDepth;
int GetSpriteDisplayDepth();
void SetSpriteDisplayDepth(int depth);

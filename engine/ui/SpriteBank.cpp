/*
 * Reads a bank of sprites into one buffer, checks its offsets and then plays and draws the sprites
 * straight from that buffer. Open starts a load, repeated ReadChunk calls fill the buffer, and the
 * call after the last chunk runs Validate and PrepareImages. Validate records each accepted image
 * block with its size in m_blocks, and drawing relies on that record. A CSprite holds offsets into
 * the bank and no pixels, so the bank must outlive it; Reload can swap the buffer and then has the
 * sprites reread their frames. Drawing and pixel hit tests share one scratch image.
 */
#include "engine/ui/SpriteBank.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/ui/DibFile.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/PalettizedDib.h"
#include "platform/Time.h"

namespace {

// The header holds the image count at byte 80 and the sprite count at 84. After it come the sprite
// offsets and then the image offsets, 4 bytes each: with 3 sprites the first image offset is at 88
// + 12 = 100.
constexpr uint32_t kHeaderSize = 88;
constexpr uint32_t kNameSize = 64;
// A frame record holds the hit rectangle at 0, the duration at 16, the piece count at 20 and the
// pixel-test flag at 24, followed by one offset per piece.
constexpr uint32_t kFrameHeader = 28;
// A piece holds its source rectangle at 0, its x and y offset at 16 and 20, and its image entry at
// 24.
constexpr uint32_t kPieceSize = 28;
constexpr uint32_t kImageHeader = 64;
constexpr uint32_t kChunk = 0x80000;
// Banks are a few megabytes; anything far beyond is not a bank.
constexpr int64_t kMaxBankSize = 256ll * 1024 * 1024;
// Durations of zero, below zero or not a number would stall the frame stepping.
constexpr float kMinDuration = 1.0f;

// The one palettised image every sprite re-attaches to the block it needs.
CDibRef& Scratch() {
    // Whoever uses it must attach a block first, because it may still point at another sprite's
    // image.
    static CDibRef scratch;
    if (!scratch) scratch = CreatePalettizedDib();
    return scratch;
}

// Offsets in a bank are outside data: sums of them wrap instead of overflowing.
int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// Compares by subtraction so that off + len cannot wrap: with size 100, offset 90 and length 20
// the test is 20 <= 10, which fails.
bool FitsIn(uint64_t off, uint64_t len, uint64_t size) { return off <= size && len <= size - off; }

// Converting a float outside the int range is undefined in C++, so such values are pinned to the
// limits and a value that is not a number becomes 0.
int Trunc(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return int(v);
}

}  // namespace

int32_t DisplayBitDepth = 0;

int GetSpriteDisplayDepth() { return DisplayBitDepth; }
void SetSpriteDisplayDepth(int depth) { DisplayBitDepth = depth; }

// ---------------------------------------------------------------------------------------------
// CSpriteBank

CSpriteBank::CSpriteBank() = default;

// The bank owns the sprites that CreateSprite returned; callers must not delete them or use them
// after this.
CSpriteBank::~CSpriteBank() {
    m_file.Close();
    for (CSprite* s : m_sprites) delete s;
}

// Assembles the value low byte first, so alignment and host byte order do not matter. On failure v
// keeps its old value.
bool CSpriteBank::ReadU32(uint32_t off, uint32_t& v) const {
    if (!FitsIn(off, 4, m_data.size())) return false;
    const uint8_t* p = m_data.data() + off;
    v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    return true;
}

bool CSpriteBank::ReadI32(uint32_t off, int32_t& v) const {
    uint32_t u;
    if (!ReadU32(off, u)) return false;
    v = int32_t(u);
    return true;
}

bool CSpriteBank::ReadF32(uint32_t off, float& v) const {
    uint32_t u;
    if (!ReadU32(off, u)) return false;
    std::memcpy(&v, &u, 4);
    return true;
}

// Blocking load: runs the chunked path until m_progress reaches -1, the mark for finished.
int CSpriteBank::Load(const char* path) {
    if (!Open(path)) return 0;
    while (m_progress != -1) ReadChunk(0);
    return m_valid ? 1 : 0;
}

// A result of 1 means that reading can begin, not that the bank is usable; that is known once
// ReadChunk has finished. The path is kept even when opening fails, and Reload uses it later.
int CSpriteBank::Open(const char* path) {
    if (!path) return 0;
    m_path = path;
    m_hasPath = true;
    m_file.Close();
    if (!m_file.OpenRead(path)) return 0;
    int64_t size = m_file.Size();
    if (size < 0 || size > kMaxBankSize) {
        m_file.Close();
        return 0;
    }
    m_fileSize = uint32_t(size);
    m_data.assign(m_fileSize, 0);
    m_valid = false;
    m_readFailed = false;
    m_progress = 100;
    m_readPos = 0;
    return 1;
}

// Each call reads one chunk and returns. The call after the last chunk closes the file and
// validates, so callers must go on until m_progress is -1 and not stop at 0.
void CSpriteBank::ReadChunk(uint32_t size) {
    if (size == 0) size = kChunk;
    if (m_readPos < m_fileSize && m_file.IsOpen()) {
        uint32_t n = std::min(size, m_fileSize - m_readPos);
        // Seeks on every attempt, so a retry starts again at the beginning of the chunk, and loops
        // because a read may return fewer bytes than asked.
        auto readAt = [&]() {
            if (!m_file.Seek(m_readPos)) return false;
            uint32_t got = 0;
            while (got < n) {
                int64_t r = m_file.Read(m_data.data() + m_readPos + got, n - got);
                if (r <= 0) return false;
                got += uint32_t(r);
            }
            return true;
        };
        if (!readAt()) {
            platform::SleepMs(50);
            // A second failure leaves stale bytes: the bank is not used.
            if (!readAt()) m_readFailed = true;
        }
        // Advances by the requested size even after a failure or past the end; the load still
        // finishes, and m_readFailed rejects it there. For 1,000,000 bytes in default chunks,
        // m_progress goes 48, then 0.
        m_readPos = uint32_t(std::min<uint64_t>(uint64_t(m_readPos) + size, 0xFFFFFFFFu));
        int64_t p = 100 - (int64_t(m_readPos) * 100) / (int64_t(m_fileSize) + 1);
        m_progress = int(std::max<int64_t>(p, 0));
        return;
    }
    if (m_file.IsOpen()) {
        m_file.Close();
        m_progress = -1;
        if (m_readFailed) {
            m_data.clear();
            m_valid = false;
        } else {
            Validate();
        }
        PrepareImages();
    } else {
        // With no file open there is nothing to read; marking it finished lets Load's loop end.
        m_progress = -1;
    }
}

// Works on a copy of the caller's bytes and sets m_readPos to the end, so a later ReadChunk finds
// nothing to read.
bool CSpriteBank::LoadFromMemory(const std::vector<uint8_t>& data) {
    m_file.Close();
    m_data = data;
    m_fileSize = uint32_t(m_data.size());
    m_readPos = m_fileSize;
    m_progress = -1;
    Validate();
    PrepareImages();
    return m_valid;
}

// Takes the offset of the block itself, 64 bytes past its image entry. Zero means the block was
// not validated and must not be read.
uint32_t CSpriteBank::ImageBlockSize(uint32_t off) const {
    const auto it = m_blocks.find(off);
    return it == m_blocks.end() ? 0 : it->second;
}

// Checks one "CD" block: header, palette and pixel data inside the buffer, every run-coded row
// ending inside it and inside the image's width.
bool CSpriteBank::ValidateImageEntry(uint32_t entry) {
    const uint64_t size = m_data.size();
    // Keeps the addition below from wrapping past 32 bits.
    if (entry > 0xFFFFFFFFu - kImageHeader) return false;
    if (!FitsIn(entry, kImageHeader + CD_HEADER_SIZE, size)) return false;
    const uint32_t blk = entry + kImageHeader;
    // Images shared by several pieces are checked once.
    if (m_blocks.count(blk)) return true;
    const uint8_t* p = m_data.data() + blk;
    if (p[0] != 'C' || p[1] != 'D') return false;
    // Read as signed, so a stored 0xFFFF becomes -1 and is refused below.
    const int32_t w = int16_t(LoadU16(p + CD_OFF_WIDTH));
    const int32_t h = int16_t(LoadU16(p + CD_OFF_HEIGHT));
    const int32_t n = int16_t(LoadU16(p + CD_OFF_COUNT));
    if (w < 0 || h < 0 || n < 0 || n > 256) return false;
    const uint8_t depth = p[CD_OFF_DEPTH];
    if (depth != 0 && depth != 15 && depth != 16) return false;
    const uint64_t pix = CD_HEADER_SIZE + 2ull * uint64_t(n);
    const uint64_t avail = size - blk;
    if (pix > avail) return false;
    uint64_t used = 0;
    if (p[CD_OFF_COMPRESSED] == 1) {
        if (!FitsIn(pix, 4, avail)) return false;
        const uint64_t bits = LoadU32(p + pix);
        // The length is given in bits and rounded up to bytes: 13 bits take 2.
        used = pix + 4 + (bits + 7) / 8;
        if (used > avail) return false;
        // The unpacked size decides the decoder's buffer.
        if (LoadU32(p + CD_OFF_SIZE) > uint64_t(kMaxBankSize)) return false;
    } else if (p[CD_OFF_RUNCODED] == 0) {
        used = pix + uint64_t(w) * uint64_t(h);
        if (used > avail) return false;
    } else {
        if (!FitsIn(pix, 4ull * uint64_t(h), avail)) return false;
        used = pix + 4ull * h;
        for (int32_t y = 0; y < h; ++y) {
            // Row starts are offsets from the beginning of the block.
            uint64_t at = LoadU32(p + pix + 4ull * y);
            int64_t count = 0;
            for (;;) {
                if (at >= avail) return false;
                const uint8_t code = p[at];
                if (code == RUN_END) {
                    ++at;
                    break;
                }
                uint64_t len = 0, n2 = 0;
                if (code >= 128) {
                    // The low six bits are the pixel count. With bit 64 set one byte per pixel
                    // follows, otherwise a single byte for the run: 0xC5 covers 5 pixels in 6
                    // bytes, 0x85 covers 5 in 2.
                    n2 = code & 63;
                    len = (code & 64) ? 1 + n2 : 2;
                } else {
                    if (!FitsIn(at + 1, 2, avail)) return false;
                    n2 = LoadU16(p + at + 1);
                    switch (code) {
                        case RUN_SKIP: len = 3; break;
                        case RUN_TRANSLUCENT: len = 3 + 2 * n2; break;
                        case RUN_OPAQUE: len = 3 + n2; break;
                        case CD_SHADOW_EACH: len = 3 + n2; break;
                        case CD_SHADOW_RUN: len = 4; break;
                        default: return false;
                    }
                }
                if (!FitsIn(at, len, avail)) return false;
                count += int64_t(n2);
                // A row may cover fewer pixels than the width but not more, so a decoder cannot be
                // led past the end of a row.
                if (count > w) return false;
                at += len;
            }
            // Rows may lie in any order, so the block ends at the furthest row end.
            used = std::max<uint64_t>(used, at);
        }
    }
    m_blocks.emplace(blk, uint32_t(used));
    return true;
}

bool CSpriteBank::ValidateFrame(uint32_t off) {
    const uint64_t size = m_data.size();
    if (!FitsIn(off, kFrameHeader, size)) return false;
    int32_t pieces;
    ReadI32(off + 20, pieces);
    // The piece count is multiplied in 64 bits, so a huge count cannot wrap into a small size.
    if (pieces < 0 || !FitsIn(off + kFrameHeader, 4ull * uint64_t(pieces), size)) return false;
    for (int32_t i = 0; i < pieces; ++i) {
        uint32_t po;
        ReadU32(off + kFrameHeader + 4 * uint32_t(i), po);
        if (!FitsIn(po, kPieceSize, size)) return false;
        uint32_t img;
        ReadU32(po + 24, img);
        // Usually an entry of the image table; any other entry is checked the same way.
        if (!ValidateImageEntry(img)) return false;
    }
    return true;
}

bool CSpriteBank::ValidateSprite(uint32_t off) {
    const uint64_t size = m_data.size();
    if (!FitsIn(off, kNameSize + 4, size)) return false;
    // GetSpriteName and CreateSprite read the name as a C string, so it has to end within its 64
    // bytes.
    if (!std::memchr(m_data.data() + off, 0, kNameSize)) return false;
    int32_t frames;
    ReadI32(off + kNameSize, frames);
    if (frames < 0 || !FitsIn(off + kNameSize + 4, 4ull * uint64_t(frames), size)) return false;
    for (int32_t i = 0; i < frames; ++i) {
        uint32_t fo;
        ReadU32(off + kNameSize + 4 + 4 * uint32_t(i), fo);
        if (!ValidateFrame(fo)) return false;
    }
    return true;
}

// One bad image or sprite rejects the whole bank. The buffer is then emptied, which makes later
// reads fail their bounds check.
void CSpriteBank::Validate() {
    m_valid = false;
    m_blocks.clear();
    uint32_t images = 0, sprites = 0;
    if (m_data.size() < kHeaderSize || !ReadU32(80, images) || !ReadU32(84, sprites) ||
        !FitsIn(kHeaderSize, 4ull * (uint64_t(images) + uint64_t(sprites)), m_data.size())) {
        m_data.clear();
        return;
    }
    bool ok = true;
    for (uint32_t i = 0; ok && i < images; ++i) {
        uint32_t off;
        ReadU32(kHeaderSize + 4 * (sprites + i), off);
        ok = ValidateImageEntry(off);
    }
    // Pieces may name any image entry of the table, even ones the table lists later.
    for (uint32_t i = 0; ok && i < sprites; ++i) {
        uint32_t off;
        ReadU32(kHeaderSize + 4 * i, off);
        ok = ValidateSprite(off);
    }
    if (!ok) {
        m_data.clear();
        m_blocks.clear();
        return;
    }
    m_valid = true;
}

// Has to run after Validate, which supplies the block sizes. A display depth above 16 skips the
// step, and a depth of 0 opens the images without converting them.
void CSpriteBank::PrepareImages() {
    const int depth = GetSpriteDisplayDepth();
    if (!m_valid || depth > 16) return;
    uint32_t images = 0, sprites = 0;
    ReadU32(80, images);
    ReadU32(84, sprites);
    for (uint32_t i = 0; i < images; ++i) {
        uint32_t off;
        ReadU32(kHeaderSize + 4 * (sprites + i), off);
        const uint32_t blk = off + kImageHeader;
        const uint32_t len = ImageBlockSize(blk);
        if (!len) continue;
        CDibRef dib = CreateDibFromMemory(m_data.data() + blk, len);
        if (dib && depth > 0) dib->ConvertToDepth(depth);
    }
}

int CSpriteBank::GetSpriteCount() const {
    uint32_t sprites = 0;
    return m_valid && ReadU32(84, sprites) ? int(sprites) : 0;
}

// The pointer leads into the bank's buffer, so it goes stale when the buffer is replaced.
const char* CSpriteBank::GetSpriteName(int index) const {
    uint32_t off;
    if (index < 0 || index >= GetSpriteCount() || !ReadU32(kHeaderSize + 4 * uint32_t(index), off))
        return nullptr;
    return reinterpret_cast<const char*>(m_data.data() + off);
}

// Compares names without regard to ASCII case, and both must end together, so "ship" does not find
// "ship2". With duplicate names the first in the table wins. Each call makes a new sprite.
CSprite* CSpriteBank::CreateSprite(const char* name) {
    if (!name || !m_valid || m_data.empty()) return nullptr;
    uint32_t sprites = 0;
    ReadU32(84, sprites);
    for (uint32_t i = 0; i < sprites; ++i) {
        uint32_t off;
        ReadU32(kHeaderSize + 4 * i, off);
        const char* entryName = reinterpret_cast<const char*>(m_data.data() + off);
        const char* a = entryName;
        const char* b = name;
        while (*a && *b) {
            char ca = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a;
            char cb = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
            if (ca != cb) break;
            ++a, ++b;
        }
        if (*a == 0 && *b == 0) {
            CSprite* s = new CSprite(this, off);
            m_sprites.push_back(s);
            return s;
        }
    }
    return nullptr;
}

// Acts when the display depth differs from the one last noted here. The new depth is noted before
// the file is read, so a failed read is not tried again until the depth changes.
void CSpriteBank::Reload() {
    const int depth = GetSpriteDisplayDepth();
    if (depth == m_preparedDepth) return;
    m_preparedDepth = depth;
    if (!m_hasPath) return;
    platform::File f;
    if (!f.OpenRead(m_path)) return;
    const int64_t size = f.Size();
    if (size < 0 || size > kMaxBankSize) return;
    // Reads into a separate buffer, so the early returns leave the current bank as it was.
    std::vector<uint8_t> fresh(size_t(size), 0);
    int64_t got = 0;
    while (got < size) {
        int64_t r = f.Read(fresh.data() + got, size_t(size - got));
        if (r <= 0) return;
        got += r;
    }
    f.Close();
    // Keep the old buffer when the file no longer holds what the sprites point at.
    std::vector<uint8_t> old;
    // Validate works on m_data and empties it on failure, so the old bytes, block table and flag
    // are set aside for the way back.
    old.swap(m_data);
    auto oldBlocks = m_blocks;
    const bool oldValid = m_valid;
    m_data.swap(fresh);
    Validate();
    bool fits = m_valid;
    if (fits) {
        uint32_t sprites = 0;
        ReadU32(84, sprites);
        for (CSprite* s : m_sprites) {
            bool found = false;
            for (uint32_t i = 0; i < sprites && !found; ++i) {
                uint32_t off;
                ReadU32(kHeaderSize + 4 * i, off);
                // Sprites are matched by the offset of their record; names are not compared.
                found = off == s->m_entry;
            }
            fits = fits && found;
        }
    }
    if (!fits) {
        m_data.swap(old);
        m_blocks = oldBlocks;
        m_valid = oldValid;
        return;
    }
    m_fileSize = uint32_t(m_data.size());
    m_readPos = m_fileSize;
    PrepareImages();
    m_progress = -1;
    // Must follow the swap, since each sprite rereads its frame count and frame offset from the
    // new buffer.
    for (CSprite* s : m_sprites) s->Rebase(this);
}

// ---------------------------------------------------------------------------------------------
// CSprite

CSprite::CSprite(const CSpriteBank* bank, uint32_t entry) : m_bank(bank), m_entry(entry) {
    Scratch();
    const char* name = reinterpret_cast<const char*>(bank->GetData() + entry);
    m_name.assign(name, strnlen(name, 64));
    int32_t frames = 0;
    bank->ReadI32(entry + kNameSize, frames);
    m_frameCount = std::max(frames, 0);
    SetFrame(0);
}

void CSprite::Rebase(const CSpriteBank* bank) {
    m_bank = bank;
    // The new file may give the entry fewer frames; only those were validated.
    int32_t frames = 0;
    bank->ReadI32(m_entry + kNameSize, frames);
    m_frameCount = std::max(frames, 0);
    SetFrame(m_frame);
}

// An index out of range goes to an end and is not taken modulo. With 5 frames, 7 becomes 0 when
// looping and 4 otherwise; -3 becomes 4 when looping and 0 otherwise.
void CSprite::SetFrame(int index) {
    const int f = m_frameCount;
    if (index >= f) index = m_loop ? 0 : f - 1;
    if (index < 0) index = m_loop ? f - 1 : 0;
    if (f <= 0) {
        m_frame = 0;
        m_hasFrame = false;
        return;
    }
    m_frame = index;
    m_hasFrame = m_bank->ReadU32(m_entry + kNameSize + 4 + 4 * uint32_t(index), m_frameRec);
}

void CSprite::NextFrame() {
    SetFrame(m_frame + 1);
}
void CSprite::PrevFrame() {
    SetFrame(m_frame - 1);
}

// The result is finite and above zero for whatever the file holds, and the loops in Update depend
// on that to end.
float CSprite::GetFrameDuration() const {
    if (!m_hasFrame) return kMinDuration;
    float d = 0;
    m_bank->ReadF32(m_frameRec + 16, d);
    if (!(d > 0.0f) || !std::isfinite(d)) return kMinDuration;
    return d;
}

// A negative product of dt and m_speed plays backwards. With m_animate off the sprite also stops
// moving, because the motion at the end is skipped too.
void CSprite::Update(float dt) {
    if (!m_animate) return;
    m_accum += dt * m_speed;
    if (!std::isfinite(m_accum)) m_accum = 0.0f;
    if (m_hasFrame) {
        // One whole cycle of a looping sprite ends where it began, so long steps skip cycles.
        double cycle = 0;
        // GetFrameDuration reads the current frame, so the sum has to step through the frames and
        // then restore the one that was showing.
        if (m_loop) {
            const int keep = m_frame;
            for (int i = 0; i < m_frameCount; ++i) {
                SetFrame(i);
                cycle += GetFrameDuration();
            }
            SetFrame(keep);
        }
        if (m_accum > GetFrameDuration()) {
            // Removes whole cycles but leaves something above zero: with a cycle of 10, an
            // accumulated 25 becomes 5 and 20 becomes 10.
            if (m_loop && m_accum > cycle) m_accum -= float((std::ceil(m_accum / cycle) - 1) * cycle);
            while (m_accum > GetFrameDuration()) {
                m_accum -= GetFrameDuration();
                const int before = m_frame;
                NextFrame();
                if (m_frame == before && !m_loop) {
                    // Clamped on the last frame: the rest only wears down its duration.
                    const float d = GetFrameDuration();
                    if (m_accum > d) m_accum -= float((std::ceil(double(m_accum) / d) - 1) * d);
                }
            }
        }
        if (m_accum < 0) {
            // The backward counterpart: with a cycle of 10, -25 becomes -5 and -10 becomes 0.
            if (m_loop && m_accum <= -cycle) m_accum += float(std::floor(-m_accum / cycle) * cycle);
            while (m_accum < 0) {
                m_accum += GetFrameDuration();
                const int before = m_frame;
                PrevFrame();
                if (m_frame == before && !m_loop && m_accum < 0) {
                    const float d = GetFrameDuration();
                    // Held on the first frame, the remaining debt is repaid in one step: -10 with
                    // a duration of 4 gains 12 and ends at 2.
                    m_accum += float(std::ceil(double(-m_accum) / d) * d);
                }
            }
        }
    }
    // Position moves with the velocity from before this step; acceleration takes effect on the
    // next one. The m_speed factor does not apply here.
    m_x += dt * m_vx;
    m_y += dt * m_vy;
    m_vx += dt * m_ax;
    m_vy += dt * m_ay;
}

int CSprite::PieceCount() const {
    if (!m_hasFrame) return 0;
    int32_t p = 0;
    m_bank->ReadI32(m_frameRec + 20, p);
    return std::max(p, 0);
}

bool CSprite::ReadPiece(int i, Piece& out) const {
    uint32_t po;
    if (!m_bank->ReadU32(m_frameRec + kFrameHeader + 4 * uint32_t(i), po)) return false;
    int32_t v[6];
    for (int k = 0; k < 6; ++k) m_bank->ReadI32(po + 4 * uint32_t(k), v[k]);
    out.src = {v[0], v[1], v[2], v[3]};
    out.offX = v[4];
    out.offY = v[5];
    uint32_t img = 0;
    m_bank->ReadU32(po + 24, img);
    out.image = img + kImageHeader;
    return true;
}

// Taken from the first piece's whole image, not from its source rectangle or from the other
// pieces.
int CSprite::GetWidth() const {
    if (PieceCount() == 0) return 0;
    Piece p;
    if (!ReadPiece(0, p) || !m_bank->ImageBlockSize(p.image)) return 0;
    return int16_t(LoadU16(m_bank->GetData() + p.image + CD_OFF_WIDTH));
}

int CSprite::GetHeight() const {
    if (PieceCount() == 0) return 0;
    Piece p;
    if (!ReadPiece(0, p) || !m_bank->ImageBlockSize(p.image)) return 0;
    return int16_t(LoadU16(m_bank->GetData() + p.image + CD_OFF_HEIGHT));
}

// Frames built from several pieces have no single offset and report 0.
int CSprite::GetOffsetX() const {
    if (PieceCount() != 1) return 0;
    Piece p;
    return ReadPiece(0, p) ? p.offX : 0;
}

int CSprite::GetOffsetY() const {
    if (PieceCount() != 1) return 0;
    Piece p;
    return ReadPiece(0, p) ? p.offY : 0;
}

void CSprite::GetBounds(DibRect& out) const {
    out.left = Add(GetOffsetX(), Trunc(m_x));
    out.top = Add(GetOffsetY(), Trunc(m_y));
    out.right = Add(out.left, GetWidth());
    out.bottom = Add(out.top, GetHeight());
}

// There is no rectangle when its left value is -1 or when the frame asks for a test by pixel.
bool CSprite::GetHitRect(DibRect& out) const {
    if (!m_hasFrame) return false;
    int32_t r[4];
    uint32_t pixelHit = 0;
    for (int k = 0; k < 4; ++k) m_bank->ReadI32(m_frameRec + 4 * uint32_t(k), r[k]);
    m_bank->ReadU32(m_frameRec + 24, pixelHit);
    if (r[0] == -1 || pixelHit) return false;
    const int px = Trunc(m_x), py = Trunc(m_y);
    out = {Add(r[0], px), Add(r[1], py), Add(r[2], px), Add(r[3], py)};
    return true;
}

// Tests the frame's rectangle, edges included, or the pixels of its pieces in turn, as the frame's
// flag at byte 24 decides.
bool CSprite::HitTest(float x, float y) const {
    if (!m_hasFrame) return false;
    uint32_t pixelHit = 0;
    m_bank->ReadU32(m_frameRec + 24, pixelHit);
    if (!pixelHit) {
        int32_t r[4];
        for (int k = 0; k < 4; ++k) m_bank->ReadI32(m_frameRec + 4 * uint32_t(k), r[k]);
        if (r[0] == -1) return false;
        const int px = Trunc(m_x), py = Trunc(m_y);
        return double(r[0]) + px <= x && x <= double(r[2]) + px && double(r[1]) + py <= y &&
               y <= double(r[3]) + py;
    }
    const int n = PieceCount();
    CDib* dib = Scratch().Get();
    if (!dib) return false;
    for (int i = 0; i < n; ++i) {
        Piece p;
        if (!ReadPiece(i, p)) continue;
        const int lx = Trunc(x - m_x - float(p.offX));
        const int ly = Trunc(y - m_y - float(p.offY));
        const uint32_t len = m_bank->ImageBlockSize(p.image);
        if (!len) continue;
        if (!dib->AttachData(const_cast<uint8_t*>(m_bank->GetData()) + p.image, len)) continue;
        // GetPixel gives -1 where the image has nothing to hit, so the search goes on to the next
        // piece.
        if (dib->GetPixel(lx, ly) != -1) return true;
    }
    return false;
}

// Returns 1 for a visible sprite with a frame, even if clipping removed all its pieces.
int CSprite::Draw(const CImageView& view, int x, int y, bool doubleSize) const {
    if (!m_visible || !m_hasFrame) return 0;
    const int n = PieceCount();
    CDib* dib = Scratch().Get();
    for (int i = 0; i < n; ++i) {
        Piece p;
        if (!ReadPiece(i, p)) continue;
        const int64_t dx = int64_t(p.offX) + Trunc(m_x) + x;
        const int64_t dy = int64_t(p.offY) + Trunc(m_y) + y;
        // Intersection with exclusive right and bottom, in 64 bits against wild offsets.
        int64_t l = std::max<int64_t>(p.src.left + dx, m_clip.left);
        int64_t t = std::max<int64_t>(p.src.top + dy, m_clip.top);
        int64_t r = std::min<int64_t>(p.src.right + dx, m_clip.right);
        int64_t b = std::min<int64_t>(p.src.bottom + dy, m_clip.bottom);
        if (r <= l || b <= t) continue;
        // Limits the coordinates to a quarter of the int range so that the doubling below cannot
        // overflow.
        if (l < INT32_MIN / 4 || t < INT32_MIN / 4 || r > INT32_MAX / 4 || b > INT32_MAX / 4) continue;
        // Taking the shift off again turns the clipped screen rectangle back into image
        // coordinates.
        DibRect src{int32_t(l - dx), int32_t(t - dy), int32_t(r - dx), int32_t(b - dy)};
        DibRect dst{int32_t(l), int32_t(t), int32_t(r), int32_t(b)};
        if (doubleSize) {
            // The top left corner stays fixed: left 10 and right 20 become 10 and 31. Clipping
            // came before this, so the doubled rectangle can reach beyond m_clip.
            dst.right = 2 * dst.right - dst.left + 1;
            dst.bottom = 2 * dst.bottom - dst.top + 1;
        }
        const uint32_t len = m_bank->ImageBlockSize(p.image);
        if (!dib || !len) continue;
        if (!dib->AttachData(const_cast<uint8_t*>(m_bank->GetData()) + p.image, len)) continue;
        dib->DrawRectToView(view, src, dst);
    }
    return 1;
}

int CSprite::DrawAtPosition(const CImageView& view) const { return Draw(view, 0, 0, false); }

// The element protocol of the 2D interface and its container. Screens poll their manager for the
// clicked and the hovered element instead of taking callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CImageView;

// IsActivated counts both kUIClicked and kUISelectedHover as activated; ResetStates leaves
// kUIHidden alone.
enum UIState : int32_t {
    kUIHidden = 0,
    kUINormal = 1,
    kUIHover = 2,
    kUIPressed = 3,
    kUISelectedPressed = 4,
    kUIClicked = 5,
    kUISelectedHover = 6,
    kUIFinished = 7,
};

class CUIElement {
public:
    CUIElement() = default;
    explicit CUIElement(int32_t id) : m_id(id) {}

    // Returns -1 for no match, so an element with id -1 cannot be told from a miss.
    virtual int32_t GetIdIfState(int32_t state);
    virtual bool IsActivated();
    virtual void Draw(const CImageView& view, int x, int y) = 0;
    virtual void SetStateIfId(int32_t id, int32_t state);
    virtual void OnMouse(int x, int y, int button) = 0;
    virtual void OnKey(int key, int character) = 0;
    virtual void Update(float dtMs) = 0;
    virtual void SetEnabled(bool flag);
    virtual ~CUIElement() = default;

    int32_t m_id = 0;
    int32_t m_state = kUINormal;
    // The base class only stores this flag; what it affects is up to the subclass. CUITextField
    // needs it for editing, not for moving the cursor.
    uint8_t m_enabled = 1;
};

class CUIManager : public CUIElement {
public:
    CUIManager();
    ~CUIManager() override;
    // Copying is barred because both managers would delete the same elements.
    CUIManager(const CUIManager&) = delete;
    CUIManager& operator=(const CUIManager&) = delete;

    int32_t GetIdIfState(int32_t state) override;
    void Draw(const CImageView& view, int x, int y) override;
    void SetStateIfId(int32_t id, int32_t state) override;
    void OnMouse(int x, int y, int button) override;
    void OnKey(int key, int character) override;
    void Update(float dtMs) override;
    void SetEnabled(bool flag) override;
    virtual void ResetStates();
    virtual void SetInputBlocked(bool flag);

    void AddElement(CUIElement* element);
    void RemoveElement(int32_t id);
    void RemoveAll();
    int GetCount() const { return int(m_elements.size()); }
    // Takes a position in the list, not an id; removing an element shifts those after it.
    CUIElement* GetElement(int index) const;
    CUIElement* FindElement(int32_t id) const;
    int32_t GetClickedId() { return GetIdIfState(kUIClicked); }
    int32_t GetHoverId();
    bool IsInputOpen() const { return m_inputOpen != 0; }

protected:
    std::vector<CUIElement*> m_elements;
    // Index at which the next GetIdIfState search starts. It may lie past the end after a removal;
    // the search resets it to 0 before use.
    uint32_t m_cursor = 1;
    uint8_t m_inputOpen = 1;
};

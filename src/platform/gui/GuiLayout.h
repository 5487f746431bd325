// The layout engine behind Gui's layout calls (private to platform/gui). It places each control the
// moment it is called, from what the groups measured in the previous pass: a group is known by its
// place in the pass (the ordinal of its Begin call within its parent, and its kind), and keeps the
// list of its children as measured (the spacing before each, its preferred size along the group,
// whether it grows). At a group's Begin the room its stretchy children get is shared out once from
// that list; controls take their own size, computed at once. It knows geometry only: Gui draws,
// records and warns through it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/gui/Gui.h"

namespace Tarnivo {

struct Gui::Layout {
    enum class Kind { Area, Vertical, Horizontal, Scroll };

    // What a child of a group is, so a measure is only reused for the same kind of child.
    enum class Part : std::uint8_t { Control, Space, Flexible, Group, Scroll, Rows };

    struct Child {
        Part part = Part::Control;
        float gap = 0;                   // the spacing before it
        float main = 0;                  // its preferred size along the group
        float minMain = 0, maxMain = 0;  // bounds of a stretchy child's share (0: none)
        bool stretchy = false;
    };

    struct Measure {
        std::vector<Child> children;
        Vector2 content;  // a scroll view's contents
    };

    struct Group {
        Kind kind = Kind::Vertical;
        bool implicit = false;  // the full-screen area of calls made outside any area
        std::uint64_t key = 0;
        Rect rect, inner;
        GuiOptions options;
        double cursor = 0;  // where the next child starts along the group, in screen pixels
        int ordinal = 0;    // groups begun inside it so far
        int slot = -1;      // its entry in the parent's children; -1: an area or a row
        int scrollAt = -1;  // the innermost scroll view's place in the stack, itself included
        std::vector<Child> children;
        const Measure* previous = nullptr;
        std::vector<float> shares;  // the size along the group of each child, from `previous`
        float crossPreferred = 0;   // the widest (vertical) or tallest (horizontal) child
        bool growsDown = false;     // holds something that takes height left over
        // A scroll view's viewport, whether it was measured before, and its contents' right edge.
        Rect viewport;
        bool measured = false;
        double contentRight = 0;
        // Rows (BeginRows): placed at rowsStart + index * rowStride.
        bool inRows = false;
        double rowsStart = 0;
        int rowsNext = 0;
        float rowStride = 0;
    };

    // A scroll view placed in its parent, before its contents open.
    struct ScrollStart {
        Rect viewport;
        Vector2 content;  // as measured in the previous pass; zero the first time
        bool measured = false;
    };

    // The skin's spacing in force for the next call.
    float spacing = 4;

    void BeginPass();
    // Forgets the previous pass's measures for this one's; the stack must be empty.
    void FinishPass();
    bool empty() const { return stack_.empty(); }
    int depth() const { return int(stack_.size()); }
    const Group& at(int i) const { return stack_[std::size_t(i)]; }
    const Group& top() const { return stack_.back(); }
    // Logs `text` as a warning once a pass.
    void Warn(const std::string& text);

    void BeginArea(const Rect& r, float padX, float padY, bool implicit);
    // Returns the group's rectangle.
    Rect BeginGroup(Kind kind, const GuiOptions& options, float padX, float padY);
    // Closes the innermost group of any kind (rows open in it end with it).
    void EndGroup();
    ScrollStart BeginScroll(const GuiOptions& options);
    // Opens the contents of the scroll view just begun, `barWidth` narrower than its viewport.
    void OpenScroll(Vector2 scroll, float barWidth);

    Rect PlaceControl(Vector2 preferred, const GuiOptions& options);
    void PlaceSpace(float pixels);
    void PlaceFlexible();

    GuiRows BeginRows(int count, float rowHeight);
    void EndRows();

  private:
    static std::uint64_t KeyOf(std::uint64_t parent, int ordinal, Kind kind);
    // The sizes along a group of length `length` of its children as measured: fixed children
    // their preferred size, stretchy ones equal shares of what is left, a share held to a child's
    // bounds leaving the rest to the others.
    static std::vector<float> ShareOut(const std::vector<Child>& children, float length);
    Group& Top() { return stack_.back(); }
    // Starts the next child of `g`: its start along the group, and its index in g.children (-1 for
    // a row).
    double NextStart(Group& g, Part part, int& index);
    float Share(const Group& g, int index, Part part, float fallback) const;
    // Places the next child of the innermost group that is a group or a scroll view: the room its
    // group gives it along, all of the group's room across (both within its options).
    Rect PlaceBox(Part part, const GuiOptions& options, int& index);
    void Push(Group g);
    const Group& NearestArea() const;
    void Placed(const Rect& r);

    std::vector<Group> stack_;
    ScrollStart pending_;
    GuiOptions pendingOptions_;
    int pendingSlot_ = -1;
    std::uint64_t pendingKey_ = 0;
    const Measure* pendingMeasure_ = nullptr;
    int rootOrdinal_ = 0;
    std::unordered_map<std::uint64_t, Measure> previous_, current_;
    std::unordered_set<std::string> warned_;
};

}  // namespace Tarnivo

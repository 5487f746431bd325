/*
 * Places nested groups and controls at the moment each is called, using what the same groups
 * measured one pass earlier. Push finds a group's old measure by its key and shares its length
 * out; the Place functions then move the group's cursor and record each child. EndGroup stores
 * that record for the next pass and hands the group's preferred size to its parent. A pass runs
 * from BeginPass to FinishPass, and OpenScroll must follow BeginScroll before another group is
 * begun.
 */
#include "platform/gui/GuiLayout.h"

#include <algorithm>
#include <cmath>

#include "platform/log/Log.h"

namespace Tarnivo {

namespace {

// Rows shown by a scroll view's first pass, before its viewport was measured: what fits the area,
// at most this many.
constexpr int kFirstPassRows = 200;

// `v` within the bounds that are set (0: not set); the lower bound wins.
float Bound(float v, float lo, float hi) {
    // The order settles conflicting bounds: 100 with lo 80 and hi 60 is cut to 60, then raised to
    // 80.
    if (hi > 0 && v > hi) v = hi;
    if (lo > 0 && v < lo) v = lo;
    return v;
}

float Or(float fixed, float otherwise) {
    return fixed > 0 ? fixed : otherwise;
}

// Padding wider than the rectangle gives a zero size, not a negative one. The origin still moves
// by the full padding, which EndGroup relies on to recover it.
Rect Pad(const Rect& r, float x, float y) {
    return {r.x + x, r.y + y, std::max(0.0f, r.width - 2 * x), std::max(0.0f, r.height - 2 * y)};
}

// The SplitMix64 step. Each operation can be inverted, so two different inputs never give the same
// result; the unsigned wraparound is intended.
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

// The low three bits hold the kind and the ordinal sits above them: ordinal 2 of a Horizontal
// group gives 2 * 8 + 2 = 18 before mixing. The cast through 32 bits keeps the implicit area's
// ordinal of -1 from filling the upper bits.
std::uint64_t Gui::Layout::KeyOf(std::uint64_t parent, int ordinal, Kind kind) {
    return Mix(parent ^ Mix((std::uint64_t(std::uint32_t(ordinal)) << 3) | std::uint64_t(kind)));
}

// Example: length 300, gaps 0, 4 and 4, one fixed child of 100 and two stretchy ones, the first
// with maxMain 50. That leaves 192, a share of 96 each; the first is held to 50, and the second
// then gets the remaining 142.
std::vector<float> Gui::Layout::ShareOut(const std::vector<Child>& children, float length) {
    std::vector<float> sizes(children.size(), 0.0f);
    std::vector<std::size_t> open;
    double fixed = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const Child& c = children[i];
        fixed += c.gap;
        if (c.stretchy) {
            open.push_back(i);
        } else {
            sizes[i] = c.main;
            fixed += c.main;
        }
    }
    float left = std::max(0.0f, float(length - fixed));
    while (!open.empty()) {
        const float share = left / float(open.size());
        // One child is settled per round, because holding it changes the share of those still
        // open. The loop ends since each round either finishes or shortens the list.
        const auto held = std::find_if(open.begin(), open.end(), [&](std::size_t i) {
            const Child& c = children[i];
            return (c.maxMain > 0 && c.maxMain < share) || (c.minMain > 0 && c.minMain > share);
        });
        if (held == open.end()) {
            for (std::size_t i : open) sizes[i] = share;
            break;
        }
        const Child& c = children[*held];
        sizes[*held] = c.maxMain > 0 && c.maxMain < share ? c.maxMain : c.minMain;
        left = std::max(0.0f, left - sizes[*held]);
        open.erase(held);
    }
    return sizes;
}

void Gui::Layout::Warn(const std::string& text) {
    if (warned_.insert(text).second) Log::Warning(text);
}

// Root ordinals restart so that areas begun in the same order get the same keys as in the previous
// pass.
void Gui::Layout::BeginPass() {
    stack_.clear();
    rootOrdinal_ = 0;
    warned_.clear();
}

// The stack goes first because its groups point into previous_, which is replaced here. Groups
// that were not closed in this pass have no measure in the next.
void Gui::Layout::FinishPass() {
    stack_.clear();
    previous_ = std::move(current_);
    // A moved-from map is valid but its contents are unspecified, so it is emptied explicitly.
    current_.clear();
    rootOrdinal_ = 0;
    warned_.clear();
}

// Keeping a pointer to the map's entry is sound because previous_ does not change until
// FinishPass.
void Gui::Layout::Push(Group g) {
    const auto it = previous_.find(g.key);
    if (it != previous_.end()) {
        g.previous = &it->second;
        g.shares = ShareOut(it->second.children,
                            g.kind == Kind::Horizontal ? g.inner.width : g.inner.height);
    }
    // The size before the push is the index this group is about to take.
    if (g.kind == Kind::Scroll) g.scrollAt = int(stack_.size());
    stack_.push_back(std::move(g));
}

const Gui::Layout::Group& Gui::Layout::NearestArea() const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        if (it->kind == Kind::Area) return *it;
    }
    return stack_.front();  // the stack always starts with an area
}

// Widens the contents of the innermost scroll view only. A nested view's contents count towards
// that view, while its own box counts towards the outer one.
void Gui::Layout::Placed(const Rect& r) {
    if (stack_.empty()) return;
    const int s = Top().scrollAt;
    if (s >= 0) {
        Group& view = stack_[std::size_t(s)];
        view.contentRight = std::max(view.contentRight, double(r.xMax()));
    }
}

// Leaves the cursor at the child's start; the caller must add the child's size. Rows are not
// recorded as children, and their place is multiplied out rather than summed, so rounding does not
// build up: start 100, stride 20 and row 5 give 200.
double Gui::Layout::NextStart(Group& g, Part part, int& index) {
    if (g.inRows) {
        index = -1;
        return g.rowsStart + double(g.rowsNext++) * g.rowStride;
    }
    Child c;
    c.part = part;
    c.gap = g.children.empty() ? 0 : spacing;
    g.cursor += c.gap;
    g.children.push_back(c);
    index = int(g.children.size()) - 1;
    return g.cursor;
}

// A child list that changed since the last pass may hold another part at this index, whose size
// would mean nothing here. The fallback then serves for one pass, until the new list has been
// measured.
float Gui::Layout::Share(const Group& g, int index, Part part, float fallback) const {
    if (index < 0 || !g.previous || std::size_t(index) >= g.shares.size()) return fallback;
    if (g.previous->children[std::size_t(index)].part != part) return fallback;
    return g.shares[std::size_t(index)];
}

// The area keeps slot and scrollAt at -1: it takes no room in a surrounding group and does not
// widen a surrounding scroll view.
void Gui::Layout::BeginArea(const Rect& r, float padX, float padY, bool implicit) {
    Group g;
    g.kind = Kind::Area;
    g.implicit = implicit;
    g.rect = r;
    g.inner = Pad(r, padX, padY);
    g.cursor = g.inner.y;
    const std::uint64_t parent = stack_.empty() ? 0 : Top().key;
    // The implicit area uses no root ordinal, so its presence does not shift the keys of the
    // explicit areas.
    const int ordinal = implicit ? -1 : (stack_.empty() ? rootOrdinal_++ : Top().ordinal++);
    g.key = KeyOf(parent, ordinal, Kind::Area);
    Push(std::move(g));
}

// The cursor moves by the size given now, while the child's recorded preferred size is filled in
// by EndGroup, once its contents are known.
Rect Gui::Layout::PlaceBox(Part part, const GuiOptions& o, int& index) {
    Group& p = Top();
    const double start = NextStart(p, part, index);
    const bool across = p.kind == Kind::Horizontal;
    // Before the group was measured: the room left in it.
    const float left =
        float(std::max(0.0, double(across ? p.inner.xMax() : p.inner.yMax()) - start));
    Rect r;
    if (across) {
        const float w = Bound(Or(o.width, Share(p, index, part, left)), o.minWidth, o.maxWidth);
        r = {float(start), p.inner.y, w,
             Bound(Or(o.height, p.inner.height), o.minHeight, o.maxHeight)};
        if (index >= 0) p.cursor += w;
    } else {
        // In a row the box leaves the spacing free below it: a stride of 24 with spacing 4 gives a
        // height of 20.
        const float fits = index < 0 ? p.rowStride - spacing : Share(p, index, part, left);
        const float h = Bound(Or(o.height, fits), o.minHeight, o.maxHeight);
        r = {p.inner.x, float(start), Bound(Or(o.width, p.inner.width), o.minWidth, o.maxWidth), h};
        if (index >= 0) p.cursor += h;
    }
    Placed(r);
    return r;
}

Rect Gui::Layout::BeginGroup(Kind kind, const GuiOptions& o, float padX, float padY) {
    int index = -1;
    const Rect r = PlaceBox(Part::Group, o, index);
    Group& p = Top();
    Group g;
    g.kind = kind;
    g.rect = r;
    g.inner = Pad(r, padX, padY);
    g.options = o;
    g.slot = index;
    g.scrollAt = p.scrollAt;
    g.cursor = kind == Kind::Horizontal ? g.inner.x : g.inner.y;
    // Only groups advance the ordinal, so adding or removing plain controls does not change the
    // keys. The parent must be used before Push, which may reallocate the stack and invalidate the
    // reference.
    g.key = KeyOf(p.key, p.ordinal++, kind);
    Push(std::move(g));
    return r;
}

// Reserves the viewport and reports the old content size, so the caller can choose the scroll
// offset before the contents open. The pending slot refers to the group on top of the stack now.
Gui::Layout::ScrollStart Gui::Layout::BeginScroll(const GuiOptions& o) {
    int index = -1;
    const Rect r = PlaceBox(Part::Scroll, o, index);
    Group& p = Top();
    pendingKey_ = KeyOf(p.key, p.ordinal++, Kind::Scroll);
    pendingSlot_ = index;
    pendingOptions_ = o;
    const auto it = previous_.find(pendingKey_);
    pendingMeasure_ = it != previous_.end() ? &it->second : nullptr;
    pending_ = {r, pendingMeasure_ ? pendingMeasure_->content : Vector2{},
                pendingMeasure_ != nullptr};
    return pending_;
}

void Gui::Layout::OpenScroll(Vector2 scroll, float barWidth) {
    const Rect& view = pending_.viewport;
    Group g;
    // Contents are shifted against the scroll: a viewport at y 100 scrolled by 30 starts them at
    // 70. The height stays the viewport's, so that is the length stretchy children share.
    g.kind = Kind::Scroll;
    g.viewport = view;
    g.rect = {view.x - scroll.x, view.y - scroll.y, std::max(0.0f, view.width - barWidth),
              view.height};
    g.inner = g.rect;
    g.cursor = g.rect.y;
    g.key = pendingKey_;
    g.slot = pendingSlot_;
    g.options = pendingOptions_;
    g.measured = pendingMeasure_ != nullptr;
    g.growsDown = true;
    g.contentRight = g.rect.xMax();
    Push(std::move(g));
}

// Example: a vertical group with two controls 20 high, spacing 4 and vertical padding 3 prefers 44
// + 6 = 50.
void Gui::Layout::EndGroup() {
    Group g = std::move(stack_.back());
    stack_.pop_back();
    double sum = 0;
    // Summed from preferred sizes and not read off the cursor, which includes the stretched shares
    // and would feed them back into the next pass.
    for (const Child& c : g.children) sum += double(c.gap) + double(c.main);
    const float padX = g.inner.x - g.rect.x, padY = g.inner.y - g.rect.y;
    Vector2 preferred{g.crossPreferred + 2 * padX, float(sum) + 2 * padY};
    if (g.kind == Kind::Horizontal)
        preferred = {float(sum) + 2 * padX, g.crossPreferred + 2 * padY};
    Measure m;
    m.children = std::move(g.children);
    if (g.kind == Kind::Scroll) {
        // Both edges carry the same scroll offset, so their difference is the true width whatever
        // the scroll position.
        m.content = {std::max(g.rect.width, float(g.contentRight - double(g.rect.x))), float(sum)};
        preferred = {};  // a view is as large as it is given
    }
    current_[g.key] = std::move(m);
    if (g.kind == Kind::Area || stack_.empty()) return;

    Group& p = Top();
    const GuiOptions& o = g.options;
    // A fixed height ends the growth here: the parent then treats the group as an ordinary child.
    const bool grows = g.growsDown && o.height <= 0;
    if (p.kind == Kind::Horizontal) {
        const float cross = Bound(Or(o.height, preferred.y), o.minHeight, o.maxHeight);
        p.crossPreferred = std::max(p.crossPreferred, cross);
        if (grows) p.growsDown = true;
        if (g.slot >= 0) {
            Child& c = p.children[std::size_t(g.slot)];
            c.main = Bound(Or(o.width, preferred.x), o.minWidth, o.maxWidth);
            // Across a row, any group without a fixed width shares the leftover width. In a
            // vertical parent a group stretches only if it holds something that grows.
            c.stretchy = o.width <= 0;
            c.minMain = o.minWidth;
            c.maxMain = o.maxWidth;
        }
    } else {
        const float cross = Bound(Or(o.width, preferred.x), o.minWidth, o.maxWidth);
        p.crossPreferred = std::max(p.crossPreferred, cross);
        if (g.slot >= 0) {
            Child& c = p.children[std::size_t(g.slot)];
            c.main = Bound(Or(o.height, preferred.y), o.minHeight, o.maxHeight);
            c.stretchy = grows;
            c.minMain = o.minHeight;
            c.maxMain = o.maxHeight;
            if (grows) p.growsDown = true;
        }
    }
}

Rect Gui::Layout::PlaceControl(Vector2 preferred, const GuiOptions& o) {
    Group& g = Top();
    int index = -1;
    const double start = NextStart(g, Part::Control, index);
    const float h = Bound(Or(o.height, preferred.y), o.minHeight, o.maxHeight);
    Rect r;
    float main = 0;
    if (g.kind == Kind::Horizontal) {
        const float w = Bound(Or(o.width, preferred.x), o.minWidth, o.maxWidth);
        r = {float(start), g.inner.y, w, h};
        main = w;
        g.crossPreferred = std::max(g.crossPreferred, h);
    } else {
        r = {g.inner.x, float(start), Bound(Or(o.width, g.inner.width), o.minWidth, o.maxWidth), h};
        main = h;
        // The control is drawn across the group's full width but reports its preferred one;
        // otherwise the parent would take the stretched width for a need.
        const float cross = Bound(Or(o.width, preferred.x), o.minWidth, o.maxWidth);
        g.crossPreferred = std::max(g.crossPreferred, cross);
    }
    if (index >= 0) {
        g.children[std::size_t(index)].main = main;
        g.cursor += main;
    }
    Placed(r);
    return r;
}

// Spacing still applies on both sides: 10 pixels between two controls at spacing 4 put them 18
// apart. Inside rows it is ignored, as it would use up a row.
void Gui::Layout::PlaceSpace(float pixels) {
    Group& g = Top();
    if (g.inRows) return;
    int index = -1;
    NextStart(g, Part::Space, index);
    g.children[std::size_t(index)].main = std::max(0.0f, pixels);
    g.cursor += std::max(0.0f, pixels);
}

// Its preferred size stays 0, and it takes no room until the group has been measured once.
void Gui::Layout::PlaceFlexible() {
    Group& g = Top();
    if (g.inRows) return;
    int index = -1;
    NextStart(g, Part::Flexible, index);
    g.children[std::size_t(index)].stretchy = true;
    g.cursor += Share(g, index, Part::Flexible, 0);
    if (g.kind != Kind::Horizontal) g.growsDown = true;
}

// Reserves the height of all rows as one child but returns only the range in sight, with last
// exclusive. With the view from y 100 to 300, rows starting at 40 and 20 high, it returns 3 to 13.
GuiRows Gui::Layout::BeginRows(int count, float rowHeight) {
    Group& g = Top();
    if (g.kind == Kind::Horizontal) {
        Warn("gui: BeginRows in a horizontal group; no rows are shown");
        return {};
    }
    if (g.inRows) {
        Warn("gui: BeginRows without its EndRows; closed");
        g.inRows = false;
    }
    count = std::max(count, 0);
    // At least 1, which also keeps the divisions below from dividing by zero.
    rowHeight = std::max(rowHeight, 1.0f);
    int index = -1;
    const double start = NextStart(g, Part::Rows, index);
    const double total = double(count) * rowHeight;
    g.children[std::size_t(index)].main = float(total);
    g.cursor = start + total;
    g.inRows = true;
    g.rowsStart = start;
    g.rowStride = rowHeight;

    GuiRows rows;
    const Group* view = g.scrollAt >= 0 ? &stack_[std::size_t(g.scrollAt)] : nullptr;
    if (view && !view->measured) {
        const double fit = std::ceil(double(NearestArea().rect.height) / rowHeight);
        rows.last = int(std::min({double(count), double(kFirstPassRows), std::max(fit, 0.0)}));
    } else {
        const Rect seen = view ? view->viewport : NearestArea().rect;
        const double first = std::floor((double(seen.y) - start) / rowHeight);
        const double last = std::ceil((double(seen.yMax()) - start) / rowHeight);
        // Clamped while still a double, since a far-off position could exceed the range of int.
        rows.first = int(std::clamp(first, 0.0, double(count)));
        rows.last = int(std::clamp(last, double(rows.first), double(count)));
    }
    // The first row the caller places is row `first`, not row 0.
    g.rowsNext = rows.first;
    return rows;
}

void Gui::Layout::EndRows() {
    // The cursor already stands past the last row, set by BeginRows, so the next child follows the
    // full list even if few rows were placed.
    Top().inRows = false;
}

}  // namespace Tarnivo

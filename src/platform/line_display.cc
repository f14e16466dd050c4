#include "platform/line_display.h"

#include <algorithm>

#include "platform/vt_codes.h"

namespace tavik {

namespace {

// ESC [ n A or ESC [ n B; the count is left out for one row.
std::string RowMove(int rows, char final) {
  std::string code = "\x1b[";
  if (rows != 1) code += std::to_string(rows);
  code += final;
  return code;
}

}  // namespace

LineDisplay::LineDisplay(int columns, int start_column)
    : columns_(std::max(columns, 1)),
      start_{0, std::clamp(start_column, 1, columns_ + 1)},
      at_(start_) {}

LineDisplay::Layout LineDisplay::Lay(const std::vector<LineUnit>& units) const {
  Layout layout;
  layout.starts.reserve(units.size());
  Place place = start_;
  for (const LineUnit& unit : units) {
    // The terminal wraps first after the last column was written, and before
    // a wide character that no longer fits (the last column stays empty).
    if (unit.width > 0 && (place.column > columns_ ||
                           (unit.width == 2 && place.column == columns_ && columns_ > 1))) {
      ++place.row;
      place.column = 1;
    }
    layout.starts.push_back(place);
    place.column += unit.width;
  }
  layout.end = place;
  return layout;
}

void LineDisplay::MoveTo(std::string& out, Place to) {
  if (to.row < at_.row) out += RowMove(at_.row - to.row, 'A');
  if (to.row > at_.row) out += RowMove(to.row - at_.row, 'B');
  // An explicit column also ends a pending wrap.
  if (to.column != at_.column) out += CursorColumnCode(to.column);
  at_ = to;
}

void LineDisplay::Write(std::string& out, std::string_view text, const LineUnit& unit,
                        Place start) {
  out.append(text.substr(unit.offset, unit.length));
  at_ = {start.row, start.column + unit.width};
  rows_reached_ = std::max(rows_reached_, start.row);
}

void LineDisplay::Reach(std::string& out, Place to, std::string_view text,
                        const std::vector<LineUnit>& units, const Layout& layout) {
  if (to.column <= columns_) {
    MoveTo(out, to);
  } else if (at_ == to) {
    // Already there, the wrap pending.
  } else if (rows_reached_ > to.row) {
    MoveTo(out, {to.row + 1, 1});  // the same place for whatever comes next
  } else {
    // Only writing the unit that ends there leaves the cursor so. It is the
    // last unit that starts before `to`.
    size_t last = 0;
    for (size_t i = 0; i < units.size(); ++i) {
      if (Linear(layout.starts[i]) < Linear(to)) last = i;
    }
    MoveTo(out, layout.starts[last]);
    Write(out, text, units[last], layout.starts[last]);
  }
}

void LineDisplay::Show(std::string& out, std::string_view text, size_t cursor) {
  const std::vector<LineUnit> units = SplitIntoUnits(text);
  const Layout layout = Lay(units);
  if (text != shown_) {
    const std::vector<LineUnit> old_units = SplitIntoUnits(shown_);
    const Place old_end = Lay(old_units).end;
    if (text.starts_with(shown_) && at_ == old_end && cursor >= text.size()) {
      // Typed at the end: only what is new goes out (a mark joins the
      // character before it on the screen as in the text).
      out.append(text.substr(shown_.size()));
      at_ = layout.end;
      rows_reached_ = std::max(rows_reached_, at_.row);
      shown_ = std::string(text);
      return;
    }
    size_t same = 0;
    while (same < units.size() && same < old_units.size() &&
           text.substr(units[same].offset, units[same].length) ==
               std::string_view(shown_).substr(old_units[same].offset, old_units[same].length)) {
      ++same;
    }
    // Write from the end of the units that stay.
    Place from = start_;
    if (same > 0) {
      from = layout.starts[same - 1];
      from.column += units[same - 1].width;
    }
    Reach(out, from, text, units, layout);
    for (size_t i = same; i < units.size(); ++i) Write(out, text, units[i], layout.starts[i]);
    // Blank what the old text covered beyond the new end.
    for (int blanks = Linear(old_end) - Linear(layout.end); blanks > 0; --blanks) {
      if (at_.column > columns_) at_ = {at_.row + 1, 1};
      out += ' ';
      ++at_.column;
      rows_reached_ = std::max(rows_reached_, at_.row);
    }
    shown_ = std::string(text);
  }
  size_t i = 0;
  while (i < units.size() && units[i].offset < cursor) ++i;
  Reach(out, i < units.size() ? layout.starts[i] : layout.end, text, units, layout);
}

void LineDisplay::Finish(std::string& out) {
  const std::vector<LineUnit> units = SplitIntoUnits(shown_);
  const Layout layout = Lay(units);
  Reach(out, layout.end, shown_, units, layout);
  // After a line that ends exactly at the row end the cursor may already
  // stand at the start of the next row.
  if (!(at_.column == 1 && Linear(at_) == Linear(layout.end) && at_.row > 0)) out += kLineEnd;
}

}  // namespace tavik

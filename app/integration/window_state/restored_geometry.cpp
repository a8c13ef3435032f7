/*
 * Chooses a monitor for a remembered rectangle and fits the window's size to it, by arithmetic
 * alone: no window is touched and no state is kept. monitor_for_rect can supply the target that
 * fit_restored_window takes. Both treat the horizontal and the vertical axis separately, and
 * positions are added to lengths in 64 bits, since a 32-bit sum could overflow.
 */
#include "app/integration/window_state/restored_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorna::integration {
namespace {

// Half-open: `end` is the first coordinate past the span, so two spans that merely touch overlap
// by 0.
struct Span {
  std::int64_t begin;
  std::int64_t end;
};

std::int64_t overlap(Span a, Span b) {
  return std::max<std::int64_t>(0, std::min(a.end, b.end) - std::max(a.begin, b.begin));
}

// How far a span lies outside another (0 when they touch or overlap).
std::int64_t gap(Span a, Span b) {
  if (a.end <= b.begin) return b.begin - a.end;
  if (b.end <= a.begin) return a.begin - b.end;
  return 0;
}

// `from` must not be 0. 800 taken at 96 becomes 800 * 144 / 96 = 1200 at 144; the clamp keeps the
// result at least 1 and the cast in range.
std::uint32_t scaled(std::uint32_t value, std::uint32_t to, std::uint32_t from) {
  const double converted = std::round(static_cast<double>(value) * to / from);
  return static_cast<std::uint32_t>(
      std::clamp(converted, 1.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

// One axis of the fit: the inner length and the outer start.
void fit_axis(std::int32_t& start, std::uint32_t& inner, std::uint32_t frame, std::uint32_t minimum,
              std::int32_t work_start, std::uint32_t work_length) {
  // With a work length of 1000 and a frame of 40, the room is 960: an inner 1200 shrinks to 960
  // and the window starts at the edge. A minimum of 1100 would win over the room. A frame that
  // leaves no room skips the shrinking.
  const std::int64_t room = static_cast<std::int64_t>(work_length) - frame;
  if (room >= 1 && inner > room) inner = static_cast<std::uint32_t>(room);
  inner = std::max(inner, minimum);
  // Filling the work area (or more, when the minimum wins), the window starts at its edge, so
  // that its top-left and as much of it as fits is on the work area.
  if (static_cast<std::int64_t>(inner) + frame >= work_length) start = work_start;
}

}  // namespace

std::uint32_t dpi_for_scale(double scale_factor) {
  const double dpi = std::round(96.0 * scale_factor);
  // 1.25 gives 120. Zero, negative, NaN and infinite scales fail the comparisons and give 0, as do
  // scales beyond 64.
  return dpi >= 1.0 && dpi <= 96.0 * 64 ? static_cast<std::uint32_t>(dpi) : 0;
}

const shell::Monitor* monitor_for_rect(const std::vector<shell::Monitor>& monitors,
                                       shell::PhysicalPosition origin, shell::PhysicalSize size) {
  const Span h{origin.x, static_cast<std::int64_t>(origin.x) + size.width};
  const Span v{origin.y, static_cast<std::int64_t>(origin.y) + size.height};
  const shell::Monitor* best = nullptr;
  std::int64_t best_area = 0;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const shell::Monitor& m : monitors) {
    const Span mh{m.position.x, static_cast<std::int64_t>(m.position.x) + m.size.width};
    const Span mv{m.position.y, static_cast<std::int64_t>(m.position.y) + m.size.height};
    const std::int64_t area = overlap(h, mh) * overlap(v, mv);
    // Strictly greater, so the earlier monitor wins a tie. The first real overlap also displaces a
    // monitor chosen by distance, after which distances no longer count.
    if (area > best_area) {
      best = &m;
      best_area = area;
    }
    if (best_area > 0) continue;
    const double distance =
        std::hypot(static_cast<double>(gap(h, mh)), static_cast<double>(gap(v, mv)));
    if (distance < best_distance) {
      best = &m;
      best_distance = distance;
    }
  }
  return best;
}

RestoredGeometry fit_restored_window(shell::PhysicalPosition origin, shell::PhysicalSize saved,
                                     std::uint32_t saved_dpi, const shell::Monitor& target,
                                     const shell::WindowFrame& frame) {
  const std::uint32_t dpi =
      dpi_for_scale(target.scale_factor) != 0 ? dpi_for_scale(target.scale_factor) : 96;
  // An unknown saved DPI becomes the target's, so the size is then left unscaled. Scaling comes
  // before fitting because the frame and the minimum are already in the target's pixels.
  const std::uint32_t from = saved_dpi != 0 ? saved_dpi : dpi;
  RestoredGeometry g{origin, saved};
  if (from != dpi) g.inner = {scaled(saved.width, dpi, from), scaled(saved.height, dpi, from)};
  const bool has_work_area = target.work_size.width > 0 && target.work_size.height > 0;
  const shell::PhysicalPosition work_at = has_work_area ? target.work_position : target.position;
  const shell::PhysicalSize work = has_work_area ? target.work_size : target.size;
  fit_axis(g.origin.x, g.inner.width, frame.frame.width, frame.min_inner.width, work_at.x,
           work.width);
  fit_axis(g.origin.y, g.inner.height, frame.frame.height, frame.min_inner.height, work_at.y,
           work.height);
  return g;
}

}  // namespace vorna::integration

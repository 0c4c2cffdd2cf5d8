#pragma once

#include <QPainterPath>

namespace kesh {

// The part of path between two fractions of its length (clamped to [0, 1]); empty when start is
// not before end. Straight segments are cut exactly; curves at the parameter found from their
// sampled arc length. Subpaths stay separate.
QPainterPath trimmedPath(const QPainterPath& path, double start, double end);

} // namespace kesh

/*
 * Cuts a QPainterPath down to the stretch lying between two fractions of its total length.
 * segmentsOf turns the path's elements into line and cubic segments, each tagged with its subpath
 * and length; cubics also get a table of sampled arc lengths. trimmedPath sums these lengths and
 * walks the segments with a running offset, emitting the overlapping part of each. Lines are cut
 * by interpolation; cubics are cut by turning the cut lengths into parameters and splitting with
 * de Casteljau. A subpath is continued while the cut runs through it unbroken, and restarted with
 * moveTo otherwise.
 */
#include "platform/layers/TrimmedPath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kesh {
namespace {

// Samples per cubic for its arc length: enough to put the cut within a small fraction of a
// pixel on the curves the kit draws.
constexpr int kCurveSamples = 64;

// A line keeps its end in points[1] and repeats it in the unused slots. subpath is the index of
// the moveTo that began the segment, or 0 for elements before any moveTo.
struct Segment {
    int subpath = 0;
    bool curve = false;
    std::array<QPointF, 4> points; // line: points[0] to points[1]
    double length = 0.0;
    // Curves: arc length at each of the kCurveSamples + 1 evenly spaced parameters.
    std::vector<double> arcLengths;
};

QPointF lerp(const QPointF& a, const QPointF& b, double t) {
    return a + (b - a) * t;
}

// Bernstein form of a cubic Bézier: t = 0 gives p[0] and t = 1 gives p[3].
QPointF cubicAt(const std::array<QPointF, 4>& p, double t) {
    const double u = 1.0 - t;
    return p[0] * (u * u * u) + p[1] * (3.0 * u * u * t) + p[2] * (3.0 * u * t * t) +
           p[3] * (t * t * t);
}

double distance(const QPointF& a, const QPointF& b) {
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

// The parameter of a curve at an arc length along it.
double parameterAtLength(const Segment& segment, double length) {
    const auto& arc = segment.arcLengths;
    // The first sample at or above length, interpolated linearly against the one before it.
    // Example: a length 40% of the way from arc[9] to arc[10] gives index 10 and parameter (9 +
    // 0.4) / 64 ≈ 0.147. A length of 0 or less gives 0, and one past the sampled total gives 1.
    const auto above = std::lower_bound(arc.begin(), arc.end(), length);
    if (above == arc.begin()) {
        return 0.0;
    }
    if (above == arc.end()) {
        return 1.0;
    }
    const auto index = static_cast<double>(above - arc.begin());
    const double low = *(above - 1);
    const double span = *above - low;
    // Zero-length stretches between samples yield the lower sample's parameter instead of dividing
    // by zero.
    const double within = span > 0.0 ? (length - low) / span : 0.0;
    return (index - 1.0 + within) / kCurveSamples;
}

// The piece of a cubic between parameters t0 < t1 (de Casteljau twice).
std::array<QPointF, 4> cubicPiece(const std::array<QPointF, 4>& p, double t0, double t1) {
    // Keep [t0, 1] first.
    const QPointF p01 = lerp(p[0], p[1], t0), p12 = lerp(p[1], p[2], t0),
                  p23 = lerp(p[2], p[3], t0);
    const QPointF p012 = lerp(p01, p12, t0), p123 = lerp(p12, p23, t0);
    const std::array<QPointF, 4> tail{lerp(p012, p123, t0), p123, p23, p[3]};
    // Then the first part of that, up to where t1 falls in it.
    const double t = t0 < 1.0 ? (t1 - t0) / (1.0 - t0) : 1.0;
    const QPointF q01 = lerp(tail[0], tail[1], t), q12 = lerp(tail[1], tail[2], t),
                  q23 = lerp(tail[2], tail[3], t);
    const QPointF q012 = lerp(q01, q12, t), q123 = lerp(q12, q23, t);
    return {tail[0], q01, q012, lerp(q012, q123, t)};
}

// subpathStarts gets each moveTo point in order, so its index matches Segment::subpath. Before any
// moveTo, current is the origin.
std::vector<Segment> segmentsOf(const QPainterPath& path, std::vector<QPointF>& subpathStarts) {
    std::vector<Segment> segments;
    QPointF current;
    int subpath = -1;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        const QPointF point(element.x, element.y);
        switch (element.type) {
        case QPainterPath::MoveToElement:
            ++subpath;
            subpathStarts.push_back(point);
            current = point;
            break;
        case QPainterPath::LineToElement: {
            Segment segment;
            segment.subpath = std::max(subpath, 0);
            segment.points = {current, point, point, point};
            segment.length = distance(current, point);
            segments.push_back(std::move(segment));
            current = point;
            break;
        }
        case QPainterPath::CurveToElement: {
            // A curve takes this element plus two following data elements; with fewer left,
            // parsing stops.
            if (i + 2 >= path.elementCount()) {
                return segments; // a truncated curve: keep what came before
            }
            const QPainterPath::Element c2 = path.elementAt(i + 1);
            const QPainterPath::Element end = path.elementAt(i + 2);
            Segment segment;
            segment.subpath = std::max(subpath, 0);
            segment.curve = true;
            segment.points = {current, point, QPointF(c2.x, c2.y), QPointF(end.x, end.y)};
            segment.arcLengths.reserve(kCurveSamples + 1);
            segment.arcLengths.push_back(0.0);
            QPointF previous = current;
            // Sums the chords between 65 evenly spaced points, which comes out slightly under the
            // true arc length.
            for (int k = 1; k <= kCurveSamples; ++k) {
                const QPointF sample = cubicAt(segment.points, double(k) / kCurveSamples);
                segment.arcLengths.push_back(segment.arcLengths.back() +
                                             distance(previous, sample));
                previous = sample;
            }
            segment.length = segment.arcLengths.back();
            current = segment.points[3];
            segments.push_back(std::move(segment));
            // Skips the two data elements already read.
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break; // consumed with its curve
        }
    }
    return segments;
}

} // namespace

QPainterPath trimmedPath(const QPainterPath& path, double start, double end) {
    QPainterPath result;
    result.setFillRule(path.fillRule());
    // NaN bounds fall back to the whole path.
    start = std::isnan(start) ? 0.0 : std::clamp(start, 0.0, 1.0);
    end = std::isnan(end) ? 1.0 : std::clamp(end, 0.0, 1.0);
    if (!(start < end)) {
        return result;
    }
    std::vector<QPointF> subpathStarts;
    const std::vector<Segment> segments = segmentsOf(path, subpathStarts);
    double total = 0.0;
    for (const Segment& segment : segments) {
        total += segment.length;
    }
    // Paths with only moveTos or degenerate segments, or whose length overflowed or is NaN, trim
    // to nothing.
    if (!(total > 0.0) || !std::isfinite(total)) {
        return result;
    }
    // Example: total 200, start 0.25, end 0.75 gives from 50 and to 150.
    const double from = start * total;
    const double to = end * total;

    double offset = 0.0;
    int openSubpath = -1; // the subpath the result's current point continues
    bool wholeSubpath = false;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments[i];
        const double segmentStart = offset;
        offset += segment.length;
        // Zero-length segments are skipped too, which keeps the divisions by length below safe
        // from zero.
        if (offset < from || segmentStart > to || segment.length <= 0.0) {
            continue;
        }
        // The cut in the segment's own length. Example: a segment at offset 40 of length 30 with
        // from 50 and to 150 gives a = 10, b = 30.
        const double a = std::max(from - segmentStart, 0.0);
        const double b = std::min(to - segmentStart, segment.length);
        if (!(b > a)) {
            continue; // touches the range at one point only
        }
        // No moveTo is needed only when this piece starts at its segment's start and the result is
        // still drawing the same subpath, so corners stay joined.
        const bool continues = openSubpath == segment.subpath && a == 0.0;
        if (segment.curve) {
            const double t0 = parameterAtLength(segment, a);
            const double t1 = parameterAtLength(segment, b);
            // std::max keeps the split from being asked for a reversed range.
            const auto piece = cubicPiece(segment.points, t0, std::max(t0, t1));
            if (!continues) {
                result.moveTo(piece[0]);
                // True when the piece starts at the very beginning of its subpath, i.e. the
                // subpath's first segment taken from length 0.
                wholeSubpath = a == 0.0 && (i == 0 || segments[i - 1].subpath != segment.subpath);
            }
            result.cubicTo(piece[1], piece[2], piece[3]);
        } else {
            const QPointF p0 = lerp(segment.points[0], segment.points[1], a / segment.length);
            const QPointF p1 = lerp(segment.points[0], segment.points[1], b / segment.length);
            if (!continues) {
                result.moveTo(p0);
                wholeSubpath = a == 0.0 && (i == 0 || segments[i - 1].subpath != segment.subpath);
            }
            result.lineTo(p1);
        }
        openSubpath = segment.subpath;
        const bool lastOfSubpath =
            i + 1 == segments.size() || segments[i + 1].subpath != segment.subpath;
        // The piece stops short of the segment's end, so the next piece must begin with its own
        // moveTo.
        if (b < segment.length) {
            openSubpath = -1; // cut here; anything later starts afresh
        } else if (lastOfSubpath && wholeSubpath &&
                   static_cast<std::size_t>(segment.subpath) < subpathStarts.size() &&
                   result.currentPosition() ==
                       subpathStarts[static_cast<std::size_t>(segment.subpath)]) {
            // Drawn whole and back at its start: join the ends as the original does.
            result.closeSubpath();
        }
    }
    return result;
}

} // namespace kesh

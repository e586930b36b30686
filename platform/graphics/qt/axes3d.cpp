/*
 * Paints a box of data seen from an angle, with a linear projection and no depth buffer, so the
 * order of painting alone decides what hides what. Data values become box coordinates from -0.5 to
 * 0.5 in unitOf, and Screen turns those into widget pixels. The add and set methods only store
 * what they are given; draw then works out the whole layout afresh, shrinking the box until its
 * texts fit. It paints the back planes, grid and z axis first, then surfaces, lines, the x and y
 * axes and the texts.
 */
#include "platform/graphics/qt/axes3d.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>

namespace platform::graphics::qt {

using runtime::Value;

// The sines and cosines are kept because every projected point needs them. Azimuth 0 with
// elevation 90 gives ca_ 1, sa_ 0, ce_ about 0 and se_ 1, so screen x is x, screen y is y and
// depth is z: the flat view from above.
Projection3D::Projection3D(double azimuth, double elevation) {
    const double a = azimuth * std::numbers::pi / 180;
    const double e = elevation * std::numbers::pi / 180;
    ca_ = std::cos(a);
    sa_ = std::sin(a);
    ce_ = std::cos(e);
    se_ = std::sin(e);
}

namespace {

constexpr double kTickLength = 5;
// Projected positions closer than this, in box units, count as equal, so rounding in the sines
// does not choose between two edges that coincide on the screen.
constexpr double kTie = 1e-9;

struct P3 {
    double x, y, z;
};

// The unit box fitted into a rectangle of the widget (whose y runs downwards).
struct Screen {
    Projection3D projection;
    double scale = 1;
    double originX = 0;
    double originY = 0;
    // The projection's y grows upwards and the widget's downwards, hence the minus in the second
    // coordinate.
    QPointF at(P3 p) const {
        return {originX + scale * projection.screenX(p.x, p.y, p.z),
                originY - scale * projection.screenY(p.x, p.y, p.z)};
    }
    // Left in box units, since depths are only compared with each other; the larger one is nearer
    // the viewer.
    double depth(P3 p) const { return projection.depth(p.x, p.y, p.z); }
};

// Bits 0, 1 and 2 of i choose the high side of x, y and z: i = 5 gives (0.5, -0.5, 0.5).
std::array<P3, 8> corners() {
    std::array<P3, 8> out{};
    for (int i = 0; i < 8; ++i)
        out[i] = {i & 1 ? 0.5 : -0.5, i & 2 ? 0.5 : -0.5, i & 4 ? 0.5 : -0.5};
    return out;
}

Screen fitted(const Projection3D& projection, const QRectF& target) {
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
    for (const P3& c : corners()) {
        const double x = projection.screenX(c.x, c.y, c.z), y = projection.screenY(c.x, c.y, c.z);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    Screen s{projection};
    // One scale serves both directions, so the box keeps its proportions. From straight above at
    // azimuth 0 the box spans 1 by 1, and a target of 400 by 300 gives a scale of 300.
    s.scale = std::min(target.width() / std::max(maxX - minX, 1e-9),
                       target.height() / std::max(maxY - minY, 1e-9));
    // Puts the middle of the projected box on the target's centre. The signs differ because at()
    // adds the x term and subtracts the y term.
    s.originX = target.center().x() - s.scale * (minX + maxX) / 2;
    s.originY = target.center().y() + s.scale * (minY + maxY) / 2;
    return s;
}

// The projection is linear, so the rectangle round the eight corners encloses the whole box.
QRectF boxRect(const Screen& s) {
    QPolygonF outline;
    for (const P3& c : corners()) outline << s.at(c);
    return outline.boundingRect();
}

// The rectangle of a text of `size` whose side facing `normal` touches `anchor`.
QRectF beside(QPointF anchor, QPointF normal, QSizeF size) {
    // Half the text's extent along the normal. A text of 40 by 12 moves 20 pixels for a normal of
    // (1, 0), 6 for (0, 1) and 12 + 4.8 = 16.8 for (0.6, 0.8).
    const double reach =
        std::abs(normal.x()) * size.width() / 2 + std::abs(normal.y()) * size.height() / 2;
    const QPointF centre = anchor + normal * reach;
    return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(),
            size.height()};
}

// A data value as a coordinate of the unit box.
double unitOf(const Axis3D& a, double v) {
    // With limits 0 to 10, 2.5 becomes -0.25, or 0.25 on a reversed axis. Values outside the
    // limits land outside the box, as nothing is clamped here. An axis without a positive span
    // puts everything at the middle, which avoids a division by zero.
    const double span = a.hi - a.lo;
    const double u = (span > 0 ? (v - a.lo) / span : 0.5) - 0.5;
    return a.reverse ? -u : u;
}

// Every k-th of n indices, the last always included, so at most about `cells` intervals remain.
std::vector<std::size_t> strided(std::size_t n, double cells) {
    std::vector<std::size_t> out;
    if (n == 0) return out;
    const auto most = static_cast<std::size_t>(std::max(1.0, cells));
    // The step is (n - 1) / most rounded up. For n = 11 and 4 cells it is (10 + 3) / 4 = 3, giving
    // 0, 3, 6, 9 and then 10: four intervals.
    const std::size_t step = std::max<std::size_t>(1, (n - 1 + most - 1) / most);
    for (std::size_t i = 0; i < n; i += step) out.push_back(i);
    // Without the last index a thinned surface would stop short of its real border.
    if (out.back() != n - 1) out.push_back(n - 1);
    return out;
}

// Midpoint preference for an axis' edge: lowest on the screen, then leftmost, then nearest.
bool lowerEdge(const Projection3D& p, P3 a, P3 b) {
    const double ya = p.screenY(a.x, a.y, a.z), yb = p.screenY(b.x, b.y, b.z);
    if (std::abs(ya - yb) > kTie) return ya < yb;
    const double xa = p.screenX(a.x, a.y, a.z), xb = p.screenX(b.x, b.y, b.z);
    if (std::abs(xa - xb) > kTie) return xa < xb;
    return p.depth(a.x, a.y, a.z) > p.depth(b.x, b.y, b.z);
}

// The box edges that carry the axes, each from the axis' low end to its high end: x and y on the
// bottom face, z on the leftmost vertical edge (the farther one of two, so it stays behind).
std::array<std::pair<P3, P3>, 3> axisEdges(const Projection3D& p) {
    // xSide is the y coordinate the x axis runs along, and ySide the x coordinate of the y axis.
    // At azimuth -37.5 and elevation 30 both are -0.5, and the z axis stands at x -0.5, y 0.5.
    const double xSide = lowerEdge(p, {0, -0.5, -0.5}, {0, 0.5, -0.5}) ? -0.5 : 0.5;
    const double ySide = lowerEdge(p, {-0.5, 0, -0.5}, {0.5, 0, -0.5}) ? -0.5 : 0.5;
    P3 best{-0.5, -0.5, 0};
    for (double x : {-0.5, 0.5})
        for (double y : {-0.5, 0.5}) {
            const double sx = p.screenX(x, y, 0), bx = p.screenX(best.x, best.y, 0);
            // Only a clear lead to the left wins outright; within kTie the smaller depth, which is
            // the farther edge, decides.
            if (sx < bx - kTie ||
                (std::abs(sx - bx) <= kTie && p.depth(x, y, 0) < p.depth(best.x, best.y, 0)))
                best = {x, y, 0};
        }
    // Each pair must start at -0.5 and end at 0.5, because axisMarks interpolates ticks along it.
    // A reversed axis is handled in unitOf, not by swapping the ends.
    return {{{{-0.5, xSide, -0.5}, {0.5, xSide, -0.5}},
             {{ySide, -0.5, -0.5}, {ySide, 0.5, -0.5}},
             {{best.x, best.y, -0.5}, {best.x, best.y, 0.5}}}};
}

// The layout of one axis in widget pixels, apart from the ticks. ticks and tickAt run in parallel,
// while labels can hold fewer entries because crowded ones are dropped. A null title rectangle
// means there is no title to paint.
struct AxisMarks {
    bool shown = false;
    QLineF edge;
    QPointF normal;               // away from the box, across the edge
    std::vector<double> ticks;    // as box coordinates
    std::vector<QPointF> tickAt;  // on the edge
    std::vector<std::pair<QRectF, QString>> labels;
    QRectF title;
    bool titleUpright = false;  // turned to run up beside a vertical axis
};

// The result of one layout attempt. It is rebuilt as a whole for a new target, because a change of
// scale moves the ticks and texts and can change which labels fit.
struct Scene {
    Screen screen;
    QRectF box;
    std::array<AxisMarks, 3> marks;
    QRectF extent;  // the box and every text
};

AxisMarks axisMarks(Axis3D& axis, int index, const Screen& s, std::pair<P3, P3> edge,
                    const QFont& tickFont, const QLocale& locale) {
    AxisMarks m;
    const QPointF a = s.at(edge.first), b = s.at(edge.second);
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    m.edge = QLineF(a, b);
    // An axis seen end-on (z from straight above) shows nothing.
    m.shown = length >= 8;
    if (m.shown) {
        // The edge's direction turned by a right angle and brought to length 1; the minimum length
        // required for shown keeps the divisor away from zero.
        m.normal = QPointF(-d.y() / length, d.x() / length);
        const QPointF mid = (a + b) / 2, centre = s.at({0, 0, 0});
        const QPointF out = mid - centre;
        // The normal is flipped when it points towards the box's centre. A bottom edge running
        // right has normal (0, 1), which already points down and away, so it stays.
        if (m.normal.x() * out.x() + m.normal.y() * out.y() < 0) m.normal = -m.normal;
    }
    if (axis.ticker) {
        // About one tick per 50 pixels, held between 3 and 6: an edge of 220 pixels asks for 4.
        // This must come before generate, which uses the count.
        axis.ticker->setTickCount(std::clamp(static_cast<int>(length / 50), 3, 6));
        QVector<double> ticks;
        QVector<QString> texts;
        axis.ticker->generate(QCPRange(axis.lo, axis.hi), locale, 'g', 6, ticks, nullptr, &texts);
        const double lo = std::min(axis.lo, axis.hi), hi = std::max(axis.lo, axis.hi);
        // Lets a tick that rounding has pushed just past a limit still count as lying on it.
        const double slack = (hi - lo) * 1e-9;
        const QFontMetricsF fm(tickFont);
        QRectF last;
        for (int k = 0; k < ticks.size(); ++k) {
            if (ticks[k] < lo - slack || ticks[k] > hi + slack) continue;
            const double u = unitOf(axis, ticks[k]);
            // u + 0.5 is the fraction of the way along the edge. On an edge from x = 100 to 500, u
            // = -0.25 lands at 200.
            const QPointF at = a + (u + 0.5) * d;
            m.ticks.push_back(u);
            m.tickAt.push_back(at);
            // The tick is recorded before this test because the grid needs it even when the axis
            // is hidden or has no labels.
            if (!m.shown || !axis.tickLabels || k >= texts.size()) continue;
            const QString& text = texts[k];
            const QRectF r = beside(at + m.normal * (kTickLength + 2), m.normal,
                                    QSizeF(fm.horizontalAdvance(text) + 2, fm.height()));
            // Labels that would run into their neighbour are left out.
            if (!last.isNull() && r.adjusted(-3, -1, 3, 1).intersects(last)) continue;
            m.labels.emplace_back(r, text);
            // Only a label that was kept becomes the neighbour, so after one is skipped the next
            // is compared with the last one actually placed.
            last = r;
        }
    }
    if (m.shown && !axis.label.isEmpty()) {
        // How far the tick labels stand out from the edge, so that the title clears the largest.
        // Below a level edge, labels 14 high give 7 + 14 = 21, and the title starts 25 pixels out;
        // without labels it starts at 11.
        double reach = kTickLength + 2;
        for (const auto& [r, text] : m.labels)
            reach = std::max(reach, kTickLength + 2 + std::abs(m.normal.x()) * r.width() +
                                        std::abs(m.normal.y()) * r.height());
        const QFontMetricsF fm(axis.labelFont);
        QSizeF size(fm.horizontalAdvance(axis.label) + 2, fm.height());
        m.titleUpright = index == 2 && std::abs(m.normal.x()) > std::abs(m.normal.y());
        // The rectangle is stored as it appears on the widget, tall and narrow; draw swaps the
        // sides back when it turns the text.
        if (m.titleUpright) size.transpose();
        m.title = beside((a + b) / 2 + m.normal * (reach + 4), m.normal, size);
    }
    return m;
}

Scene sceneIn(std::array<Axis3D, 3>& axes, const Projection3D& projection, const QRectF& target,
              const QFont& tickFont, const QLocale& locale) {
    Scene scene{fitted(projection, target), {}, {}, {}};
    scene.box = boxRect(scene.screen);
    scene.extent = scene.box;
    const auto edges = axisEdges(projection);
    for (int i = 0; i < 3; ++i) {
        AxisMarks& m = scene.marks[i];
        m = axisMarks(axes[i], i, scene.screen, edges[i], tickFont, locale);
        // Where two axes meet, a tick label whose digits would run into an earlier axis' ones
        // is left out; a line's blank space above and below the digits may overlap.
        auto digits = [](const QRectF& r) {
            // Takes 1 pixel off each side and a quarter of the height off top and bottom: a label
            // of 20 by 16 is tested as 18 by 8.
            return r.adjusted(1, r.height() / 4, -1, -r.height() / 4);
        };
        // The axes are laid out in the order x, y, z, so x keeps its labels and z gives way to
        // both. Dropping happens before the extent is taken, so a label that is not painted does
        // not shrink the box; its tick and grid line remain.
        std::erase_if(m.labels, [&](const auto& label) {
            for (int j = 0; j < i; ++j)
                for (const auto& [r, text] : scene.marks[j].labels)
                    if (digits(label.first).intersects(digits(r))) return true;
            return false;
        });
        for (const auto& [r, text] : m.labels) scene.extent |= r;
        if (!m.title.isNull()) scene.extent |= m.title;
    }
    return scene;
}

// The far one of a box coordinate's two faces: the side that lies away from the viewer.
double farSide(double depthPerUnit) {
    // A positive value means the high side is nearer, so the low side is the far one. A face seen
    // exactly edge-on gets 0.5.
    return depthPerUnit > 0 ? -0.5 : 0.5;
}

void drawAxisLine(QCPPainter* painter, const AxisMarks& m, const Axis3D& axis) {
    if (!m.shown) return;
    // A pen of width 0 is cosmetic in Qt: one pixel wide whatever the painter's transformation.
    painter->setPen(QPen(axis.colour, 0));
    painter->drawLine(m.edge);
    for (const QPointF& at : m.tickAt) painter->drawLine(at, at + m.normal * kTickLength);
}

// How wide a quadrilateral is across its longest side (its area over that side).
double thickness(const QPointF (&quad)[4]) {
    // Half the cross product of the diagonals is the area. A face of 10 by 2 gives 20, and over
    // its longest side that is 2, too thin for a dark edge in drawSurface.
    const QPointF d1 = quad[2] - quad[0], d2 = quad[3] - quad[1];
    const double area = std::abs(d1.x() * d2.y() - d1.y() * d2.x()) / 2;
    double longest = 0;
    for (int i = 0; i < 4; ++i) {
        const QPointF side = quad[(i + 1) % 4] - quad[i];
        longest = std::max(longest, std::hypot(side.x(), side.y()));
    }
    return longest > 0 ? area / longest : 0;
}

// A surface as coloured quadrilaterals, far ones first.
void drawSurface(QCPPainter* painter, const Value& xValue, const Value& yValue, const Value& zValue,
                 const Value& cValue, const std::array<Axis3D, 3>& axes, QCPColorGradient& gradient,
                 const QCPRange& colourRange, const Screen& s, const QRectF& box) {
    const std::size_t rows = zValue.rows(), cols = zValue.cols();
    if (rows < 2 || cols < 2 || !zValue.isNumberLike() || !xValue.isNumberLike() ||
        !yValue.isNumberLike() || !cValue.isNumberLike())
        return;
    const auto z = zValue.numbers(), x = xValue.numbers(), y = yValue.numbers();
    const auto c = cValue.numbers();
    // With at least two rows and two columns, a vector's length can never equal rows * cols, so
    // the size alone tells a matrix from a vector. The size of c is not tested here: addSurface
    // has made sure it matches z.
    const bool xGrid = x.size() == rows * cols, yGrid = y.size() == rows * cols;
    if ((!xGrid && x.size() != cols) || (!yGrid && y.size() != rows)) return;

    // A grid far finer than the pixels is drawn from every k-th row and column.
    const auto rowAt = strided(rows, box.height() / 2);
    // At most about one cell per two pixels: a box 400 wide keeps at most 200 column intervals.
    const auto colAt = strided(cols, box.width() / 2);
    const std::size_t nr = rowAt.size(), nc = colAt.size();
    std::vector<QPointF> at(nr * nc);
    std::vector<double> depth(nr * nc), colour(nr * nc);
    std::vector<char> valid(nr * nc);
    for (std::size_t b = 0; b < nc; ++b)
        for (std::size_t a = 0; a < nr; ++a) {
            // k indexes the data, stored column by column, and v the thinned grid, stored row by
            // row. With 3 rows, row 2 of column 1 is k = 5.
            const std::size_t i = rowAt[a], j = colAt[b], k = j * rows + i, v = a * nc + b;
            const double px = xGrid ? x[k] : x[j], py = yGrid ? y[k] : y[i], pz = z[k];
            valid[v] = std::isfinite(px) && std::isfinite(py) && std::isfinite(pz);
            // A skipped vertex keeps its zero position and depth, so valid must be checked before
            // they are used. A missing colour does not make a vertex invalid.
            if (!valid[v]) continue;
            const P3 p{unitOf(axes[0], px), unitOf(axes[1], py), unitOf(axes[2], pz)};
            at[v] = s.at(p);
            depth[v] = s.depth(p);
            colour[v] = c[k];
        }

    // Painter's order: the far faces first; a face with a missing corner is a hole.
    std::vector<std::pair<double, std::uint32_t>> faces;
    // Both factors are at least 1, since strided returns the first and last of two or more
    // indices; the unsigned subtraction cannot wrap.
    faces.reserve((nr - 1) * (nc - 1));
    for (std::size_t a = 0; a + 1 < nr; ++a)
        for (std::size_t b = 0; b + 1 < nc; ++b) {
            const std::size_t v = a * nc + b;
            if (!valid[v] || !valid[v + 1] || !valid[v + nc] || !valid[v + nc + 1]) continue;
            // The sum orders the faces just as the mean would, as each has four corners. Sorting
            // ascending puts the smallest depth, the farthest, first, and equal depths fall back
            // on the index, which keeps the order repeatable.
            faces.emplace_back(depth[v] + depth[v + 1] + depth[v + nc] + depth[v + nc + 1],
                               static_cast<std::uint32_t>(v));
        }
    std::sort(faces.begin(), faces.end());

    const QPen edgePen(QColor(20, 20, 20, 200), 0);
    // Smoothed edges of adjoining faces would let the background show through. draw turns
    // smoothing on again for the lines.
    painter->setAntialiasing(false);
    for (const auto& face : faces) {
        const std::size_t v = face.second;
        double sum = 0;
        int n = 0;
        // The face takes the mean of its finite corner colours: 2, 4, 6 and a NaN give 4. With no
        // finite colour it is left out.
        for (std::size_t w : {v, v + 1, v + nc, v + nc + 1})
            if (std::isfinite(colour[w])) {
                sum += colour[w];
                ++n;
            }
        if (n == 0) continue;
        const QColor fill = QColor::fromRgb(gradient.color(sum / n, colourRange));
        // The corners go round the face, so the last two are swapped against the grid's order;
        // otherwise the outline would cross itself.
        const QPointF quad[4] = {at[v], at[v + 1], at[v + nc + 1], at[v + nc]};
        painter->setBrush(fill);
        // Edges only round faces wide enough to show their colour between them; the others
        // are outlined in their own colour, so no seam shows.
        painter->setPen(thickness(quad) >= 4 ? edgePen : QPen(fill, 0));
        painter->drawPolygon(quad, 4);
    }
}

}  // namespace

// Passing the plot to the base class makes it this object's QObject parent, which is what lets
// of() find the scene among the plot's children.
Axes3D::Axes3D(QCustomPlot* plot, std::array<Axis3D, 3> axes, const QFont& tickFont,
               const QColor& background)
    : QCPLayerable(plot), axes_(std::move(axes)), tickFont_(tickFont), background_(background) {}

Axes3D* Axes3D::of(const QCustomPlot* plot) {
    // Found by its C++ type: the class has no meta-object of its own for findChild.
    for (QObject* child : plot->children())
        if (auto* scene = dynamic_cast<Axes3D*>(child)) return scene;
    return nullptr;
}

void Axes3D::addSurface(const Value& x, const Value& y, const Value& z, const Value& c) {
    // The colours must have as many elements as z, because drawSurface reads both with the same
    // index; otherwise z itself colours the faces.
    surfaces_.push_back({x, y, z, c.isNumberLike() && c.numel() == z.numel() ? c : z});
}

void Axes3D::addLine(std::vector<double> x, std::vector<double> y, std::vector<double> z,
                     const QPen& pen) {
    // The three vectors may differ in length: draw stops at the shorter of x and y and takes a
    // missing z as 0.
    lines_.push_back({std::move(x), std::move(y), std::move(z), pen});
}

QCPRange Axes3D::colourData() const {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const Surface& s : surfaces_) {
        if (!s.c.isNumberLike()) continue;
        for (double v : s.c.numbers())
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
    }
    // With no finite value lo is still above hi, and 0 to 1 is returned. Data that are all 3 give
    // 2.5 to 3.5, so the gradient has a span to work over.
    if (!(lo <= hi)) return QCPRange(0, 1);
    if (lo == hi) return QCPRange(lo - 0.5, hi + 0.5);
    return QCPRange(lo, hi);
}

void Axes3D::setColours(const QCPColorGradient& gradient, const QCPRange& range) {
    gradient_ = gradient;
    colourRange_ = range;
}

// Stores the angles only; the caller has to replot for the new view to show.
void Axes3D::setView(double azimuth, double elevation) {
    azimuth_ = azimuth;
    elevation_ = elevation;
}

void Axes3D::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    applyAntialiasingHint(painter, true, QCP::aeOther);
}

void Axes3D::draw(QCPPainter* painter) {
    QCustomPlot* plot = parentPlot();
    const QRectF inner = plot->axisRect()->rect();
    // Everything stays inside the widget, below the title and left of the colour scale.
    QRectF bound = plot->viewport();
    bound.setTop(inner.top());
    for (int i = 0; i < plot->plotLayout()->elementCount(); ++i)
        if (auto* scale = qobject_cast<QCPColorScale*>(plot->plotLayout()->elementAt(i)))
            bound.setRight(std::min(bound.right(), scale->outerRect().left() - 4.0));
    bound.adjust(2, 2, -2, -2);

    const Projection3D projection(azimuth_, elevation_);
    const QLocale locale = plot->locale();
    QRectF target = inner.intersected(bound);
    if (target.width() < 4 || target.height() < 4) return;  // no room to draw in
    Scene scene = sceneIn(axes_, projection, target, tickFont_, locale);
    // Texts that stick out shrink the box until they fit.
    for (int pass = 0; pass < 12; ++pass) {
        // Each side moves in by as much as the texts stick out there: 12 pixels past the left
        // bound move the target's left side 12 to the right. The texts keep their size while the
        // box shrinks, so the layout is measured again each time. After 12 passes, or once the
        // target is under 30 pixels either way, the last layout stands.
        const QRectF e = scene.extent;
        const double l = std::max(0.0, bound.left() - e.left());
        const double t = std::max(0.0, bound.top() - e.top());
        const double r = std::max(0.0, e.right() - bound.right());
        const double b = std::max(0.0, e.bottom() - bound.bottom());
        if (l + t + r + b < 0.5 || target.width() < 30 || target.height() < 30) break;
        target.adjust(l, t, -r, -b);
        scene = sceneIn(axes_, projection, target, tickFont_, locale);
    }
    const Screen& s = scene.screen;

    // The three back planes, then their grid.
    const double xFar = farSide(projection.depth(1, 0, 0));
    const double yFar = farSide(projection.depth(0, 1, 0));
    const double zFar = farSide(projection.depth(0, 0, 1));
    const std::array<std::array<P3, 4>, 3> planes = {{
        {{{xFar, -0.5, -0.5}, {xFar, 0.5, -0.5}, {xFar, 0.5, 0.5}, {xFar, -0.5, 0.5}}},
        {{{-0.5, yFar, -0.5}, {0.5, yFar, -0.5}, {0.5, yFar, 0.5}, {-0.5, yFar, 0.5}}},
        {{{-0.5, -0.5, zFar}, {0.5, -0.5, zFar}, {0.5, 0.5, zFar}, {-0.5, 0.5, zFar}}},
    }};
    painter->setPen(QPen(QColor(160, 160, 160), 0));
    painter->setBrush(background_.alpha() > 0 ? QBrush(background_) : QBrush(Qt::NoBrush));
    for (const auto& plane : planes) {
        QPolygonF polygon;
        for (const P3& p : plane) polygon << s.at(p);
        painter->drawPolygon(polygon);
    }
    painter->setPen(QPen(QColor(200, 200, 200), 0));
    for (int i = 0; i < 3; ++i) {
        if (!axes_[i].grid) continue;
        for (double u : scene.marks[i].ticks) {
            // On each back plane that runs along this axis, a line across it.
            std::array<std::pair<P3, P3>, 2> across{};
            // A tick of x is drawn on the zFar and yFar planes; the xFar plane has a single x, so
            // it carries no line for it. The other axes follow the same pattern.
            if (i == 0)
                across = {{{{u, -0.5, zFar}, {u, 0.5, zFar}}, {{u, yFar, -0.5}, {u, yFar, 0.5}}}};
            else if (i == 1)
                across = {{{{-0.5, u, zFar}, {0.5, u, zFar}}, {{xFar, u, -0.5}, {xFar, u, 0.5}}}};
            else
                across = {{{{xFar, -0.5, u}, {xFar, 0.5, u}}, {{-0.5, yFar, u}, {0.5, yFar, u}}}};
            for (const auto& [from, to] : across) painter->drawLine(s.at(from), s.at(to));
        }
    }
    // The z axis stands at the back; the surfaces may hide it.
    drawAxisLine(painter, scene.marks[2], axes_[2]);

    // Faces are sorted within one surface only; a surface added later paints over an earlier one.
    for (const Surface& f : surfaces_)
        drawSurface(painter, f.x, f.y, f.z, f.c, axes_, gradient_, colourRange_, s, scene.box);

    painter->setAntialiasing(true);
    for (const Line& line : lines_) {
        painter->setPen(line.pen);
        painter->setBrush(Qt::NoBrush);
        QPolygonF run;
        // A point that is not finite ends the run and leaves a gap: x values 1, 2, NaN, 4, 5 give
        // two separate polylines. A run of a single point draws nothing.
        for (std::size_t k = 0; k < line.x.size() && k < line.y.size(); ++k) {
            const double z = k < line.z.size() ? line.z[k] : 0;
            if (!std::isfinite(line.x[k]) || !std::isfinite(line.y[k]) || !std::isfinite(z)) {
                if (run.size() > 1) painter->drawPolyline(run);
                run.clear();
                continue;
            }
            run << s.at(
                {unitOf(axes_[0], line.x[k]), unitOf(axes_[1], line.y[k]), unitOf(axes_[2], z)});
        }
        if (run.size() > 1) painter->drawPolyline(run);
    }

    // The x and y axes come after the data, so surfaces and lines do not cover them.
    drawAxisLine(painter, scene.marks[0], axes_[0]);
    drawAxisLine(painter, scene.marks[1], axes_[1]);
    for (int i = 0; i < 3; ++i) {
        const AxisMarks& m = scene.marks[i];
        painter->setPen(axes_[i].colour);
        // Set again for each axis, because the title of the one before has changed the painter's
        // font.
        painter->setFont(tickFont_);
        for (const auto& [r, text] : m.labels) painter->drawText(r, Qt::AlignCenter, text);
        if (m.title.isNull()) continue;
        painter->setPen(Qt::black);
        painter->setFont(axes_[i].labelFont);
        if (!m.titleUpright) {
            painter->drawText(m.title, Qt::AlignCenter, axes_[i].label);
            continue;
        }
        painter->save();
        // With the origin at the title's centre, a quarter turn makes the text run upwards. A
        // title 14 wide and 80 high is therefore drawn into a rectangle of 80 by 14 about the
        // origin, and restore undoes the turn before the next axis.
        painter->translate(m.title.center());
        painter->rotate(-90);
        painter->drawText(
            QRectF(-m.title.height() / 2, -m.title.width() / 2, m.title.height(), m.title.width()),
            Qt::AlignCenter, axes_[i].label);
        painter->restore();
    }
}

}  // namespace platform::graphics::qt

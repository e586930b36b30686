// An axes seen from an azimuth and elevation: the box's back planes with their grid, surfaces
// as shaded quadrilaterals drawn far to near, lines, and the axes with ticks and labels on the
// box's near edges. Painted over a plot whose own flat axes are hidden.
#pragma once

#include <qcustomplot.h>

#include <array>
#include <vector>

#include "platform/runtime/value.h"

namespace platform::graphics::qt {

struct Axis3D {
    double lo = 0;
    double hi = 1;
    bool reverse = false;
    QSharedPointer<QCPAxisTicker> ticker;  // none: no ticks
    bool tickLabels = true;
    QString label;
    QFont labelFont;
    bool grid = false;
    QColor colour = Qt::black;
};

// Azimuth about z, counted from the negative y axis; elevation above the x-y plane (degrees).
class Projection3D {
  public:
    Projection3D(double azimuth, double elevation);
    // Of a point of the unit box centred on the origin: screen x, screen y (upwards) and the
    // depth towards the viewer.
    double screenX(double x, double y, double /*z*/) const { return ca_ * x + sa_ * y; }
    double screenY(double x, double y, double z) const {
        return -se_ * sa_ * x + se_ * ca_ * y + ce_ * z;
    }
    double depth(double x, double y, double z) const {
        return ce_ * sa_ * x - ce_ * ca_ * y + se_ * z;
    }

  private:
    double ca_, sa_, ce_, se_;
};

class Axes3D : public QCPLayerable {
  public:
    Axes3D(QCustomPlot* plot, std::array<Axis3D, 3> axes, const QFont& tickFont,
           const QColor& background);
    // The scene a plot shows, if any.
    static Axes3D* of(const QCustomPlot* plot);

    // X and Y: vectors along Z's columns and rows, or matrices of Z's size; C colours the
    // faces (Z when it does not match Z's size).
    void addSurface(const runtime::Value& x, const runtime::Value& y, const runtime::Value& z,
                    const runtime::Value& c);
    void addLine(std::vector<double> x, std::vector<double> y, std::vector<double> z,
                 const QPen& pen);
    // The span of the surfaces' colour data (finite values only); empty when there are none.
    QCPRange colourData() const;
    void setColours(const QCPColorGradient& gradient, const QCPRange& range);
    void setView(double azimuth, double elevation);
    double azimuth() const { return azimuth_; }
    double elevation() const { return elevation_; }

  protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;

  private:
    struct Surface {
        runtime::Value x, y, z, c;
    };
    struct Line {
        std::vector<double> x, y, z;
        QPen pen;
    };
    std::array<Axis3D, 3> axes_;
    QFont tickFont_;
    QColor background_;
    std::vector<Surface> surfaces_;
    std::vector<Line> lines_;
    QCPColorGradient gradient_;
    QCPRange colourRange_{0, 1};
    double azimuth_ = -37.5;
    double elevation_ = 30;
};

}  // namespace platform::graphics::qt

// Axis tickers shared by the flat plots and the three-dimensional axes.
#pragma once

#include <qcustomplot.h>
#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace platform::graphics::qt {

// Serial date numbers (days from year 0) as texts in a date format such as "HH:MM".
class SerialDateTicker : public QCPAxisTicker {
  public:
    explicit SerialDateTicker(const std::string& format) : format_(translate(format)) {}

  protected:
    // Ticks at whole seconds, minutes, hours or days, as a clock reads them.
    double getTickStep(const QCPRange& range) override {
        static const double seconds[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,
                                         600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
        const double wanted = range.size() * 86400.0 / std::max(1, tickCount());
        for (double s : seconds)
            if (s >= wanted) return s / 86400.0;
        return QCPAxisTicker::getTickStep(range);
    }
    QString getTickLabel(double tick, const QLocale&, QChar, int) override {
        const qint64 ms = static_cast<qint64>(std::llround((tick - 719529.0) * 86400000.0));
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(format_);
    }

  private:
    static QString translate(const std::string& f) {
        static const std::pair<const char*, const char*> tokens[] = {
            {"yyyy", "yyyy"}, {"yy", "yy"}, {"mmmm", "MMMM"}, {"mmm", "MMM"}, {"mm", "MM"},
            {"dd", "dd"},     {"HH", "hh"}, {"MM", "mm"},     {"SS", "ss"},   {"FFF", "zzz"}};
        QString out;
        std::size_t i = 0;
        while (i < f.size()) {
            bool matched = false;
            for (const auto& [from, to] : tokens) {
                const std::size_t n = std::strlen(from);
                if (f.compare(i, n, from) == 0) {
                    out += to;
                    i += n;
                    matched = true;
                    break;
                }
            }
            if (!matched) out += QChar(f[i++]);
        }
        return out;
    }
    QString format_;
};

// Numbers with as many decimals as the tick step needs, so neighbouring ticks never read the
// same (a GPS latitude of 4807.0401..4807.0409 would otherwise show "4807.04" on every tick).
class StepTicker : public QCPAxisTicker {
  protected:
    double getTickStep(const QCPRange& range) override {
        step_ = QCPAxisTicker::getTickStep(range);
        magnitude_ = std::max(std::abs(range.lower), std::abs(range.upper));
        return step_;
    }
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override {
        if (!(step_ > 0) || !std::isfinite(step_))
            return QCPAxisTicker::getTickLabel(tick, locale, formatChar, precision);
        int decimals = 0;
        for (double scaled = step_; decimals < 15; ++decimals, scaled *= 10)
            if (scaled >= 0.5 && std::abs(scaled - std::round(scaled)) <= 1e-6 * scaled) break;
        // Snapping to the step drops the rounding noise of the tick positions (1e-17 for 0).
        tick = std::round(tick / step_) * step_;
        if (std::abs(tick) < 0.5 * step_) tick = 0;
        const int intDigits =
            magnitude_ >= 1 ? static_cast<int>(std::floor(std::log10(magnitude_))) + 1 : 1;
        const int digits = std::clamp(intDigits + decimals, precision, 17);
        return QCPAxisTicker::getTickLabel(tick, locale, formatChar, digits);
    }

  private:
    double step_ = 0;
    double magnitude_ = 0;
};

}  // namespace platform::graphics::qt

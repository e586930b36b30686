// Axis tickers shared by the flat plots and the three-dimensional axes.
#pragma once

#include <qcustomplot.h>
#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

// A logarithmic axis labelled over its whole range: the decades, and between them the steps
// 2 and 5, or 2 to 9, when the decades alone would leave the lower part of the axis or most of
// it without a label; an axis spanning less than that gets evenly spaced numbers. Minor ticks
// stand at the whole multiples of each decade.
class LogTicker : public QCPAxisTicker {
  protected:
    QVector<double> createTickVector(double, const QCPRange& range) override {
        range_ = range;
        major_.clear();
        const double lo = range.lower, hi = range.upper;
        if (!(lo > 0) || !(hi > lo)) return {};
        const double decades = std::log10(hi / lo);
        // The first label stands within the lowest third of the axis.
        const double lowThird = lo * std::pow(10.0, decades / 3);
        static const std::vector<std::vector<double>> steps = {
            {1}, {1, 2, 5}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
        for (const auto& mantissas : steps) {
            QVector<double> ticks = multiples(lo, hi, mantissas);
            // Decades far apart: every n-th, so that the labels do not crowd.
            if (mantissas.size() == 1 && ticks.size() > 10) {
                const int every = static_cast<int>(std::ceil(ticks.size() / 10.0));
                QVector<double> thinned;
                for (int i = 0; i < ticks.size(); i += every) thinned << ticks[i];
                ticks = thinned;
            }
            if (ticks.size() >= 3 && ticks.front() <= lowThird) {
                major_ = ticks;
                return ticks;
            }
        }
        // Less than a decade or so: a readable step of plain numbers.
        const double step = QCPAxisTicker::getTickStep(range);
        QVector<double> ticks;
        for (double t = std::ceil(lo / step) * step; t <= hi * (1 + 1e-12); t += step) ticks << t;
        major_ = ticks;
        return ticks;
    }
    int getSubTickCount(double) override { return 0; }
    QVector<double> createSubTickVector(int, const QVector<double>&) override {
        QVector<double> minor;
        if (!(range_.lower > 0)) return minor;
        for (double t : multiples(range_.lower, range_.upper, {1, 2, 3, 4, 5, 6, 7, 8, 9}))
            if (!major_.contains(t)) minor << t;
        return minor;
    }
    QString getTickLabel(double tick, const QLocale& locale, QChar, int) override {
        return locale.toString(tick, 'g', 6);
    }

  private:
    // m * 10^k within [lo, hi] for each mantissa m, in increasing order.
    static QVector<double> multiples(double lo, double hi, const std::vector<double>& mantissas) {
        QVector<double> out;
        for (int k = static_cast<int>(std::floor(std::log10(lo))) - 1;
             k <= static_cast<int>(std::ceil(std::log10(hi))); ++k)
            for (double m : mantissas) {
                // Written out from the text, so that 3e-1 is exactly the number 0.3 reads as.
                const double t =
                    std::stod(std::to_string(static_cast<int>(m)) + "e" + std::to_string(k));
                if (t >= lo * (1 - 1e-12) && t <= hi * (1 + 1e-12)) out << t;
            }
        return out;
    }
    QCPRange range_;
    QVector<double> major_;
};

}  // namespace platform::graphics::qt

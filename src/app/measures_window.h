// SPDX-License-Identifier: MIT
#pragma once
// "Animation > Measures...": a window of its own beside the main window with
// the measures of the force network of the step read last, their time series
// over the run (z and z_mech, a, q/p, strong_share, chain_share), a rose
// diagram of the contact normals with the fabric's principal axis, and
// P(f/<f>) with the fitted tail. It takes measures only while shown and
// redraws at most a few times a second, so playback keeps its pace; its
// buttons save the rows as CSV and the plots as PNG or SVG.

#include "analysis/measure_csv.h"
#include "analysis/measures.h"

#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QChartView;
class QLabel;
class QLineSeries;
class QLogValueAxis;
class QTimer;
class QValueAxis;

namespace granoscope {

// The rose diagram: 36 bins over 0-180 degrees, mirrored to a full circle,
// all particle-particle contacts and the strong ones, and the fabric's axis.
class RoseWidget : public QWidget {
  public:
    explicit RoseWidget(QWidget* parent = nullptr);
    void setRose(const RoseCounts& all, const RoseCounts& strong, std::optional<double> axis);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    RoseCounts all_{}, strong_{};
    std::optional<double> axis_;
};

class MeasuresWindow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int RefreshIntervalMs = 250;

    explicit MeasuresWindow(QWidget* parent = nullptr);
    ~MeasuresWindow() override;

    // Whether the window takes the measures of the steps read (while shown).
    bool wantsMeasures() const { return isVisible(); }
    // The host's events, passed on by the main window.
    void runRestarted();
    void measuresRead(std::int32_t istep, const StepMeasures& m, const ContactState& contacts);

    void refresh();
    long long refreshCount() const { return refreshes_; }
    // The text of the current numbers, as the window shows it.
    QString numbersText() const;
    const MeasuresSeries& series() const { return series_; }

    // Empty on success, otherwise the reason; the status line says the same.
    [[nodiscard]] std::string saveCsv(const QString& path);
    [[nodiscard]] std::string savePng(const QString& path);
    [[nodiscard]] std::string saveSvg(const QString& path);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    struct Point {
        std::optional<double> z, zMech, a, qOverP, strongShare, chainShare;
    };
    void scheduleRefresh();
    void refreshSeries();
    void refreshDistribution();
    std::string report(const QString& path, std::string error);

    MeasuresSeries series_;
    std::map<std::int32_t, Point> points_; // the latest reading of each step
    std::optional<StepNumbers> last_;      // without the grains' and chains' values
    std::int32_t lastStep_ = 0;
    std::vector<double> forces_;
    double forcesMean_ = 0;

    long long refreshes_ = 0;
    QTimer* timer_ = nullptr;
    QWidget* charts_ = nullptr;
    QLabel* numbers_ = nullptr;
    QChartView *seriesView_ = nullptr, *distributionView_ = nullptr;
    std::vector<QLineSeries*> lines_;
    QValueAxis *stepAxis_ = nullptr, *zAxis_ = nullptr, *shareAxis_ = nullptr;
    QLineSeries *densitySeries_ = nullptr, *tailSeries_ = nullptr;
    QValueAxis* ratioAxis_ = nullptr;
    QLogValueAxis* densityAxis_ = nullptr;
    RoseWidget* rose_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace granoscope

// SPDX-License-Identifier: MIT
#pragma once
// "Animation > Statistics...": a resizable window of its own beside the main
// window, with the mean normal force and the mean relative rotation of the run
// against the step, and the distribution of f/<f> of the step read last. It
// redraws at most a few times a second and only while shown, so playback keeps
// its pace; its buttons save the rows as CSV and the plots as PNG or SVG.

#include "contacts/contact_statistics.h"

#include <QWidget>

#include <string>
#include <vector>

class QChartView;
class QLabel;
class QLineSeries;
class QLogValueAxis;
class QTimer;
class QValueAxis;

namespace granoscope {

class StatisticsWindow : public QWidget {
    Q_OBJECT

  public:
    // The longest wait between a step read and its appearance in the plots.
    static constexpr int RefreshIntervalMs = 250;
    static constexpr const char* MeanForceAxisTitle = "mean fn";
    static constexpr const char* MeanRotationAxisTitle = "mean rotation";

    // A name typed without an extension gets the filter's ("PNG images (*.png)").
    static QString pathWithSuffix(const QString& path, const QString& filter);

    // `series` is the main window's table of rows; it outlives this window.
    explicit StatisticsWindow(const StatisticsSeries& series, QWidget* parent = nullptr);
    ~StatisticsWindow() override;

    // The host's events, passed on by the main window (the row is already in `series`).
    void runRestarted();
    void contactsRead(std::int32_t istep, const ContactState& contacts);

    // Brings the plots up to date now (the timer's work).
    void refresh();
    long long refreshCount() const { return refreshes_; }

    // Empty on success, otherwise the reason; the window's status line says the same.
    [[nodiscard]] std::string saveCsv(const QString& path);
    [[nodiscard]] std::string savePng(const QString& path);
    [[nodiscard]] std::string saveSvg(const QString& path);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void scheduleRefresh();
    void refreshMeans();
    void refreshDistribution();
    std::string report(const QString& path, std::string error);

    const StatisticsSeries& series_;
    // The forces of the step read last, taken only while the window is shown.
    std::vector<double> forces_;
    double forcesMean_ = 0;
    std::int32_t forcesStep_ = 0;

    bool dirty_ = false;
    long long refreshes_ = 0;
    QTimer* timer_ = nullptr;
    QWidget* charts_ = nullptr; // both plots: what PNG and SVG show
    QChartView *meansView_ = nullptr, *distributionView_ = nullptr;
    QLineSeries *fnSeries_ = nullptr, *rotSeries_ = nullptr, *densitySeries_ = nullptr;
    // The means' lines after a jump's gap: one series a part, after the first.
    std::vector<QLineSeries*> partSeries_;
    QValueAxis *stepAxis_ = nullptr, *fnAxis_ = nullptr, *rotAxis_ = nullptr;
    QValueAxis* ratioAxis_ = nullptr;
    QLogValueAxis* densityAxis_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace granoscope

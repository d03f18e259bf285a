// SPDX-License-Identifier: MIT
#pragma once
// Comparing pictures drawn by different means (another size, smooth edges, a
// vector renderer): both are averaged over 4 x 4-pixel blocks, since smooth
// edges differ pixel by pixel, and the share of blocks whose mean colours lie
// within 15 % of the largest colour distance (black to white) is counted.

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace granoscope::testing {

inline constexpr int CompareBlock = 4;

// Runs a program to its end; true when it ended normally with status 0.
inline bool toolSucceeds(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline double matchingBlocks(const QImage& a, const QImage& b)
{
    const int Block = CompareBlock;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    const int bw = std::min(x.width(), y.width()) / Block;
    const int bh = std::min(x.height(), y.height()) / Block;
    long long matching = 0;
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            double d[3] = {0, 0, 0};
            for (int j = 0; j < Block; ++j)
                for (int i = 0; i < Block; ++i) {
                    const QRgb p = x.pixel(bx * Block + i, by * Block + j);
                    const QRgb q = y.pixel(bx * Block + i, by * Block + j);
                    d[0] += qRed(p) - qRed(q);
                    d[1] += qGreen(p) - qGreen(q);
                    d[2] += qBlue(p) - qBlue(q);
                }
            const double n = Block * Block;
            const double dist =
                std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / n / (255 * std::sqrt(3.0));
            if (dist <= 0.15)
                ++matching;
        }
    return static_cast<double>(matching) / (static_cast<double>(bw) * bh);
}

} // namespace granoscope::testing

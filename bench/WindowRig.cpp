/*
 * Runs the real window against a virtual device for the bench programs and gives them shared
 * helpers for memory, percentiles, timed event loops and start-up. Control goes in through the
 * window's own buttons and edits; results come back from its widgets, its log and the lists filled
 * by the error and message box hooks. A rig needs a living QApplication, which RunHarness creates
 * before it runs a mode.
 */
#include "WindowRig.h"

#include "ProcStatus.h"
#include "provision/Messages.h"
#include "ui/Guard.h"
#include "ui/Texts.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace bench {

WindowRig::WindowRig(const vdev::Behaviour &behaviour)
    : m_device(std::make_unique<vdev::VirtualDevice>(behaviour))
{
    m_dir.link("ttyS0", m_device->slavePath());

    // What the error box would say, and whether it is the loss of the device.
    ui::SetErrorReporter([this](std::exception_ptr error) {
        m_errors.push_back(provision::ErrorText(error).toStdString());
        // An exception_ptr shows its type only when rethrown; the empty catch keeps other errors
        // from leaving the reporter.
        try {
            std::rethrow_exception(error);
        } catch (const seriallink::PortError &e) {
            m_losses += e.kind() == seriallink::PortError::Kind::DeviceLost;
        } catch (...) { }
    });
    // Built after the link and the reporter, so that construction already finds the port and its
    // errors are recorded.
    m_window = std::make_unique<TForm1>(m_dir.naming());
    m_window->setMessageBoxes([this](const QString &text, const QString &caption, ui::MessageIcon) {
        m_boxes.push_back((caption + QStringLiteral(": ") + text).toStdString());
    });
    m_window->show();
}

WindowRig::~WindowRig()
{
    // The window goes first, by hand: members die in reverse order, so m_boxes and m_errors would
    // otherwise be gone while the window, whose hooks write to them, was still closing. The
    // reporter holds this, so it must not outlive the rig.
    m_window.reset();
    ui::SetErrorReporter(nullptr);
}

bool WindowRig::openPort()
{
    m_window->btnOpenPort->click();
    return waitUntil([this] { return m_window->afCom.Active(); }, 3000);
}

bool WindowRig::inClosedState()
{
    TForm1 &w = *m_window;
    return !w.afCom.Active() && w.cspePortNum->isEnabled()
        && w.btnOpenPort->text() == ui::ToQString(ui::kOpenCaption)
        && !w.btnDetectDevice->isEnabled() && !w.Button2->isEnabled()
        && w.exchange().state() == protocol::DetectState::Idle;
}

int WindowRig::logMark() const
{
    // Blocks are numbered from 0, so with 5 lines the mark is 5, the number the next appended line
    // gets. Lines dropped from the top would shift it.
    return m_window->memoLog->document()->blockCount();
}

int WindowRig::logSince(int mark, const QString &line) const
{
    int found = 0;
    // A mark past the end gives an invalid block, and the count stays 0.
    QTextBlock block = m_window->memoLog->document()->findBlockByNumber(mark);
    for (; block.isValid(); block = block.next())
        found += block.text() == line ? 1 : 0;
    return found;
}

protocol::TDeviceSettings WindowRig::settingsFor(int seed)
{
    // Every number is '+' and digits, so the frame keeps it whole; lengths vary from empty to
    // the full twelve, so short and missing fields make the trip too.
    const auto number = [seed](int which) {
        // Seed 0 gives number1 length 5, "+7900"; seed 3 gives number2 length 13 % 13 = 0, an
        // empty field.
        const int length = (seed + which * 5) % 13;
        QString text = QString::number(79000000000LL + seed * 4LL + which);
        text = (QStringLiteral("+") + text).left(length);
        return text.toStdU16String();
    };
    protocol::TDeviceSettings s;
    s.objectNumber = QString::number(seed % 1000).toStdU16String();
    s.number1 = number(1);
    s.number2 = number(2);
    s.number3 = number(3);
    s.number4 = number(4);
    return s;
}

void WindowRig::typeNewSettings(const protocol::TDeviceSettings &s)
{
    // These are not the edits shownSettings reads, so the two sets can be compared.
    m_window->Edit9->setText(QString::fromStdU16String(s.objectNumber));
    m_window->Edit5->setText(QString::fromStdU16String(s.number1));
    m_window->Edit6->setText(QString::fromStdU16String(s.number2));
    m_window->Edit7->setText(QString::fromStdU16String(s.number3));
    m_window->Edit8->setText(QString::fromStdU16String(s.number4));
}

protocol::TDeviceSettings WindowRig::shownSettings() const
{
    protocol::TDeviceSettings s;
    s.objectNumber = m_window->Edit10->text().toStdU16String();
    s.number1 = m_window->Edit1->text().toStdU16String();
    s.number2 = m_window->Edit2->text().toStdU16String();
    s.number3 = m_window->Edit3->text().toStdU16String();
    s.number4 = m_window->Edit4->text().toStdU16String();
    return s;
}

long vmHwmKiB()
{
    return statusKiB("/proc/self/status", "VmHWM:");
}

long vmRssKiB()
{
    return statusKiB("/proc/self/status", "VmRSS:");
}

bool resetPeakRss()
{
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    // Flushed before the check, so that a refused write shows in the result, as a failed open
    // does.
    refs.flush();
    return bool(refs);
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank, counted from 1: 0.5 of 5 values gives ceil(2.5) = 3, so index 2. Fraction 0
    // takes the smallest.
    const auto index = static_cast<std::size_t>(std::ceil(fraction * values.size()));
    return values[std::min(values.size() - 1, index == 0 ? 0 : index - 1)];
}

double runEventLoopFor(double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    QEventLoop loop;
    // Precise, because a coarse timer may be off by some 5 %. The time measured is returned, not
    // the time asked for.
    QTimer::singleShot(
        static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

int RunHarness(int argc, char **argv, const std::vector<HarnessMode> &modes)
{
    // Must precede QApplication, which picks its platform when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    // Read after QApplication has removed the Qt options it knows from argv.
    const std::string mode = argc > 1 ? argv[1] : "";
    std::string usage;
    for (const HarnessMode &each : modes) {
        if (mode == each.name)
            return each.run(argc > 2 ? argv[2] : nullptr);
        // Gathered while searching, so it is complete only when no mode matched: "plug [RUNS] |
        // start".
        usage += (usage.empty() ? "" : " | ") + std::string(each.name)
            + (each.argument ? " [" + std::string(each.argument) + "]" : "");
    }
    std::printf("usage: %s %s\n",
        QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toLocal8Bit().constData(),
        usage.c_str());
    return 2;
}

} // namespace bench

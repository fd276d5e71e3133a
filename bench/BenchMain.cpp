// The benchmark program: a Qt application (offscreen unless a platform is
// set) for the benchmarks that start the program's windows, with settings
// and documents in a scratch folder so that no run touches the operator's.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QSettings>
#include <QtGlobal>
#include <string_view>

#include "bench/BenchWorld.h"
#include "bench/TableReporter.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    bench::ScratchFolder home;
    ::setenv("HOME", home.Path().c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", home.Path().c_str(), 1);
    // Qt's notes about the offscreen platform are not results.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication qtApp(argc, argv);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(home.Path().string()));
    // --benchmark_out=FILE writes the table bench/run.sh joins (see
    // TableReporter.h); the screen shows the usual report.
    bool toFile = false;
    for (int i = 1; i < argc; ++i) toFile = toFile || std::string_view(argv[i]).starts_with("--benchmark_out=");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::TableReporter table;
    benchmark::RunSpecifiedBenchmarks(nullptr, toFile ? &table : nullptr);
    benchmark::Shutdown();
    return 0;
}

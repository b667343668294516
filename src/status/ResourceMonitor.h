#pragma once

#include "platform/SerialQueue.h"
#include "status/TcpTraffic.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace zorvik {

// What the application and everything it started cost the machine: CPU,
// resident memory, process count and TCP traffic over the process trees
// rooted at the application and at every session shell. Those trees (not
// the whole process table) are sampled every 2 s and their sockets every
// 4 s on the "com.zorvik.resources" queue; figures are published on the
// main thread.
class ResourceMonitor : public QObject {
    Q_OBJECT
public:
    struct Usage {
        double cpu = 0;   // percent of one core
        double memMB = 0; // MiB
        double inBps = 0;
        double outBps = 0;
        int procs = 0;
    };

    explicit ResourceMonitor(QObject* parent = nullptr);
    ~ResourceMonitor() override;

    // The session and quick-terminal shells' process ids; asked on the main
    // thread whenever a sample is scheduled.
    std::function<std::vector<int32_t>()> shellPids = [] { return std::vector<int32_t>{}; };

    void start();
    void stop();
    bool isRunning() const { return running_; }

    // The sums over the tree below `root` from the last published maps.
    Usage usage(int32_t root) const;

    double cpuPercent() const { return process_.cpuPercent; }
    double memoryMB() const { return process_.memoryKB / 1024.0; }
    int processCount() const { return process_.processCount; }
    double netInBps() const { return netInBps_; }
    double netOutBps() const { return netOutBps_; }
    const std::map<int32_t, double>& cpuByPid() const { return process_.cpuByPid; }
    const std::map<int32_t, double>& rssByPid() const { return process_.rssByPid; }
    const std::map<int32_t, std::vector<int32_t>>& childrenByPid() const { return process_.childrenByPid; }
    const std::map<int32_t, std::pair<uint64_t, uint64_t>>& netByPid() const { return netByPid_; }

    // Schedules one sample of each kind now (also used by the timers).
    void sampleProc();
    void sampleNet();

    // One process sample's results, as the main thread takes them.
    struct ProcessFigures {
        double cpuPercent = 0;
        double memoryKB = 0;
        int processCount = 0;
        std::map<int32_t, double> cpuByPid;
        std::map<int32_t, double> rssByPid;
        std::map<int32_t, std::vector<int32_t>> childrenByPid;
    };
    void publish(ProcessFigures figures);

signals:
    void changed();

private:
    std::vector<int32_t> roots() const;
    void finishNet(std::vector<int32_t> roots, std::shared_ptr<const std::map<int32_t, SocketBytes>> earlier,
                   double at);

    bool running_ = false;
    ProcessFigures process_; // the last published process sample
    double netInBps_ = 0;
    double netOutBps_ = 0;
    std::map<int32_t, std::pair<uint64_t, uint64_t>> netByPid_;
    QTimer procTimer_;
    QTimer netTimer_;

    // Worker-side state.
    struct WorkerState;
    std::unique_ptr<WorkerState> worker_;
    SerialQueue work_{"com.zorvik.resources"}; // last: joined first on destruction
};

} // namespace zorvik

/*
 * Samples CPU, memory and TCP traffic of this process's tree and the shells' trees on two timers,
 * and keeps the latest figures for usage() to sum by root. Root ids are gathered before a job is
 * queued on work_, the job does the reading, and the results return through MainQueue to be stored
 * and announced with changed(). The state in worker_ has no lock, so those jobs must run one at a
 * time. A network sample relies on the process tree left there by the last process sample.
 */
#include "status/ResourceMonitor.h"

#include "platform/MainQueue.h"
#include "platform/ProcessTable.h"
#include "status/ResourceSampling.h"
#include "status/TcpTraffic.h"

#include <QPointer>
#include <chrono>
#include <ctime>
#include <unistd.h>

namespace zorvik {

struct ResourceMonitor::WorkerState {
    ResourceSampling::CpuClock cpu;
    // The process tree of the last process sample: the network sample sums
    // over it instead of walking /proc a second time.
    std::map<int32_t, std::vector<int32_t>> children;
};

namespace {
// Seconds since boot, the clock of the processes' start times.
double bootSeconds() {
    // CLOCK_BOOTTIME also counts time spent suspended, which CLOCK_MONOTONIC on Linux does not.
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
} // namespace

ResourceMonitor::ResourceMonitor(QObject* parent) : QObject(parent), worker_(std::make_unique<WorkerState>()) {
    procTimer_.setInterval(2000);
    netTimer_.setInterval(4000);
    connect(&procTimer_, &QTimer::timeout, this, &ResourceMonitor::sampleProc);
    connect(&netTimer_, &QTimer::timeout, this, &ResourceMonitor::sampleNet);
}

// Defined here because unique_ptr needs the complete WorkerState to delete it.
ResourceMonitor::~ResourceMonitor() = default;

void ResourceMonitor::start() {
    if (running_)
        return;
    running_ = true;
    // Samples at once instead of waiting out the first interval. The process sample is queued
    // before the network sample, which needs the tree it stores.
    sampleProc();
    procTimer_.start();
    netTimer_.start();
    sampleNet();
}

void ResourceMonitor::stop() {
    // Only the timers stop; a sample already under way may still publish its figures.
    running_ = false;
    procTimer_.stop();
    netTimer_.stop();
}

std::vector<int32_t> ResourceMonitor::roots() const {
    std::vector<int32_t> out{int32_t(::getpid())};
    // Ids of 1 and below are left out: they name no shell, and the tree of process 1 would take in
    // nearly the whole machine.
    for (int32_t pid : shellPids())
        if (pid > 1)
            out.push_back(pid);
    return out;
}

void ResourceMonitor::sampleProc() {
    const auto rootIds = roots();
    // Tested again in the MainQueue callback, so figures that arrive after the monitor is gone are
    // dropped.
    QPointer<ResourceMonitor> self(this);
    work_.async([this, self, rootIds] {
        // Only our own trees: the rest of the machine is never shown.
        const auto processes = ProcessTable::sampleTrees(rootIds);
        if (processes.empty())
            return; // nothing readable: keep the previous figures
        auto cpu = ResourceSampling::cpuPercents(processes, worker_->cpu, bootSeconds(),
                                                 ProcessTable::clockTicksPerSecond());
        std::map<int32_t, double> rss;
        for (const auto& p : processes)
            rss[p.pid] = p.rssKB;
        auto children = ProcessTable::childrenOf(processes);
        // A copy stays with the worker for network samples while the original moves on with the
        // figures, so the two threads share no map.
        worker_->children = children;
        double cpuSum = 0, rssSum = 0;
        const auto members = ProcessTable::tree(rootIds, children);
        // A process without a CPU or memory figure adds nothing to the sums but still counts in
        // the number of members.
        for (int32_t pid : members) {
            if (auto it = cpu.find(pid); it != cpu.end())
                cpuSum += it->second;
            if (auto it = rss.find(pid); it != rss.end())
                rssSum += it->second;
        }
        ProcessFigures figures{cpuSum, rssSum, int(members.size()), std::move(cpu), std::move(rss), std::move(children)};
        MainQueue::post([self, figures = std::move(figures)]() mutable {
            if (self)
                self->publish(std::move(figures));
        });
    });
}

void ResourceMonitor::publish(ProcessFigures figures) {
    process_ = std::move(figures);
    emit changed();
}

// Takes the first of two readings of the socket counters; finishNet takes the second and turns the
// difference into rates.
void ResourceMonitor::sampleNet() {
    const auto rootIds = roots();
    QPointer<ResourceMonitor> self(this);
    work_.async([this, self, rootIds] {
        const auto members = ProcessTable::tree(rootIds, worker_->children);
        // Held by a shared pointer so that the callbacks it passes through copy a pointer, not the
        // map.
        auto earlier = std::make_shared<const std::map<int32_t, SocketBytes>>(TcpTraffic::perProcess(members));
        const double at = bootSeconds();
        // The second reading comes a second later as work of its own, so a
        // process sample due meanwhile is not held up behind the wait.
        MainQueue::post([self, rootIds, earlier, at] {
            if (self)
                QTimer::singleShot(1000, self.data(), [self, rootIds, earlier, at] {
                    if (self)
                        self->finishNet(rootIds, earlier, at);
                });
        });
    });
}

void ResourceMonitor::finishNet(std::vector<int32_t> rootIds,
                                std::shared_ptr<const std::map<int32_t, SocketBytes>> earlier, double at) {
    QPointer<ResourceMonitor> self(this);
    work_.async([this, self, rootIds = std::move(rootIds), earlier = std::move(earlier), at] {
        // The tree is walked again, as a process sample may have replaced it since the first
        // reading.
        const auto members = ProcessTable::tree(rootIds, worker_->children);
        const auto later = TcpTraffic::perProcess(members);
        // Per second of the time that actually passed between the readings.
        const double elapsed = std::max(0.5, bootSeconds() - at);
        auto deltas = ResourceSampling::netDeltas(*earlier, later);
        // Turns byte counts into whole bytes per second: 3000 bytes over 1.5 seconds become 2000.
        for (auto& [pid, d] : deltas)
            d = {uint64_t(double(d.first) / elapsed), uint64_t(double(d.second) / elapsed)};
        double in = 0, out = 0;
        for (int32_t pid : members)
            if (auto it = deltas.find(pid); it != deltas.end()) {
                in += double(it->second.first);
                out += double(it->second.second);
            }
        MainQueue::post([self, in, out, deltas = std::move(deltas)]() mutable {
            if (!self)
                return;
            // Totals and per-process rates are replaced together before the signal, so a listener
            // sees figures of one sample.
            self->netInBps_ = in;
            self->netOutBps_ = out;
            self->netByPid_ = std::move(deltas);
            emit self->changed();
        });
    });
}

// Sums the stored figures over the root's tree without reading /proc. A root of 1 or below gives
// all zeros.
ResourceMonitor::Usage ResourceMonitor::usage(int32_t root) const {
    Usage u;
    if (root <= 1)
        return u;
    for (int32_t pid : ProcessTable::tree({root}, process_.childrenByPid)) {
        if (auto it = process_.cpuByPid.find(pid); it != process_.cpuByPid.end())
            u.cpu += it->second;
        // Resident memory is kept in KB and reported in MB, so 2048 adds 2.
        if (auto it = process_.rssByPid.find(pid); it != process_.rssByPid.end())
            u.memMB += it->second / 1024.0;
        // Network rates come from a separate sample, so a process in the tree may have none yet;
        // it still counts in procs.
        if (auto it = netByPid_.find(pid); it != netByPid_.end()) {
            u.inBps += double(it->second.first);
            u.outBps += double(it->second.second);
        }
        ++u.procs;
    }
    return u;
}

} // namespace zorvik

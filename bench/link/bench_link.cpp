// The link's own overhead: one read through the ring, the link thread, the
// TCP framing and the delivery, against the same exchange made on a bare
// socket, both served by the simulator on loopback. The ratio of the two
// rates is what the link adds.
#include "tools/ctlsim/ctlsim.h"
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/link.h"

#include <benchmark/benchmark.h>


#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vz;

namespace {

class BenchView : public TFController {};

class BenchBlock : public TBlock {
public:
    BenchBlock(TFController& view, uint16_t size) : TBlock(view), size_(size) {}
    void Init() override
    {
        DataSize = size_;
        WriteLen = size_;
        Caption = "bench";
    }

private:
    uint16_t size_;
};

class QuietDisplay : public LinkDisplay {
public:
    void ShowLinkError(const QString&, const QString&, const QString&, bool) override {}
    void HideStatus() override {}
    void LogState(TFController&, const QString&, int32_t) override {}
    void Beep() override {}
};

void LinkPath(benchmark::State& state)
{
    const auto size = uint16_t(state.range(0));
    ctlsim::Simulator sim;
    const uint16_t port = sim.serveTcp(5);
    ResetContext();
    Ctx().ViziradState = kStateRunning;
    BenchView view;
    view.NetNumber = 5;
    view.IPAddress = QStringLiteral("127.0.0.1:%1").arg(port);
    auto& block = view.CreateBlock<BenchBlock>(size);
    QuietDisplay display;
    LinkTimings timings;
    timings.IdleMs = 1;
    PortLink link(display, std::make_unique<InlineInvoker>(), nullptr, timings);
    link.Start();

    std::mutex m;
    std::condition_variable cv;
    std::atomic<int> done{0};
    int failed = 0; // read after Stop, which joins the link thread
    for (auto _ : state) {
        const int before = done.load();
        link.Request(block, kLinkRead, 0, [&] {
            if (link.LinkResult() <= 0)
                ++failed;
            {
                std::lock_guard l(m);
                done.fetch_add(1);
            }
            // Notified after the lock is let go, so a waiting thread does
            // not wake only to wait for the lock.
            cv.notify_all();
        });
        // The requester looks for its delivery a moment before it sleeps,
        // as a main thread busy with its event loop would meet it: the
        // figure is the link's, not that of the requester's wake-up. Now
        // and then it lets another thread of this core run.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
        for (int k = 1; done.load() == before && std::chrono::steady_clock::now() < until; ++k)
            if (k % 64 == 0)
                std::this_thread::yield();
        if (done.load() == before) {
            std::unique_lock l(m);
            cv.wait(l, [&] { return done.load() > before; });
        }
    }
    link.Stop();
    if (failed)
        state.SkipWithError("an exchange failed");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * size);
}

void BareSocket(benchmark::State& state)
{
    const int size = int(state.range(0));
    ctlsim::Simulator sim;
    const uint16_t port = sim.serveTcp(5);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const uint8_t header[5] = {0, 0, uint8_t(size & 0xFF), uint8_t(size >> 8), 0x50};
    std::vector<uint8_t> buf(size_t(size) + 1);
    for (auto _ : state) {
        // A connection per exchange, as the link makes one per try.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            state.SkipWithError("connect failed");
            ::close(fd);
            break;
        }
        ::send(fd, header, sizeof header, MSG_NOSIGNAL);
        int got = 0;
        while (got < size + 1) {
            const ssize_t n = ::recv(fd, buf.data() + got, buf.size() - size_t(got), 0);
            if (n <= 0)
                break;
            got += int(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * size);
}

} // namespace

BENCHMARK(LinkPath)->Arg(32)->Arg(1024)->UseRealTime();
BENCHMARK(BareSocket)->Arg(32)->Arg(1024)->UseRealTime();

// What one click costs on Linux: the LED control's read and write of register
// 0x500 through the device emulation and the socket to a real tavro-boardsim,
// against the whole bring-up's 72 writes for scale.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "Int15fun.h"
#include "Mainf.h"
#include "sim_launcher.h"

namespace {

struct Board {
    testsupport::RuntimeDir runtime;
    testsupport::Simulator simulator{runtime};
    uint32_t window = kMapFailed;

    Board() {
        if (!simulator.started() || !OpenDriver()) {
            std::fprintf(stderr, "no simulated board: %s\n", simulator.Errors().c_str());
            std::exit(1);
        }
        window = MapMemory(0xFEB00000, 2048);
    }
    ~Board() {
        UnmapMemory(window, 2048);
        CloseDriver();
    }
};

Board& TheBoard() {
    static Board board;
    return board;
}

void BM_Click(benchmark::State& state) {
    uint32_t window = TheBoard().window;
    PrepareLeds(window);
    for (auto _ : state) {
        ToggleLed(window, 5);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Click);

void BM_PrepareLeds(benchmark::State& state) {
    uint32_t window = TheBoard().window;
    for (auto _ : state) {
        PrepareLeds(window);
    }
}
BENCHMARK(BM_PrepareLeds);

}  // namespace

BENCHMARK_MAIN();

// Starts and shuts down the shell's worker pool many times over while its workers are busy,
// idle, and just woken, as every program exit does once. A shutdown that waits for ever shows
// as a program that does not end. Prints "ok" and the rounds done.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "shell/core/task_pool.h"

int wmain(int argc, wchar_t** argv) {
  const int rounds = argc > 1 ? _wtoi(argv[1]) : 2000;
  std::atomic<int> ran{0};
  for (int round = 0; round < rounds; ++round) {
    vorna::shell::TaskPool pool(2);
    // Some rounds stop workers in the middle of a task, some right after a wake-up, some idle.
    for (int task = 0; task < round % 4; ++task) {
      pool.submit([&ran, round] {
        if (round % 8 < 4) Sleep(0);
        ran.fetch_add(1, std::memory_order_relaxed);
      });
    }
    pool.shutdown();
  }
  std::printf("ok %d rounds, %d tasks ran\n", rounds, ran.load());
  return 0;
}

#pragma once
// Work items spread over the machine's threads: the reader's parts, the set's join, the
// chart's point copies and csv's lines.

#include <functional>

// Runs work(0) to work(count - 1), on up to threads threads (0: the machine's count), the
// calling thread among them, and returns when all are done. An exception from an item reaches
// the caller once every item has run.
void RunInParallel(int count, int threads, const std::function<void(int)>& work);

// The number of threads for a Threads option.
int ReaderThreads(int threads);

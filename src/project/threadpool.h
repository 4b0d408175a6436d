#pragma once

// The one way the project's steps share work out among threads: a few
// threads, each taking the next item not yet taken, the calling thread one
// of them.

#include <QtGlobal>

#include <functional>

namespace project {

// How many threads runOnThreads is worth starting for count items when one
// thread does at least perThread of them: at least one, at most the
// machine's processors and never more than four.
int threadsFor(qsizetype count, qsizetype perThread);

// Calls work(item, worker) once for each item in [0, count), on threads
// threads (worker 0 is the calling thread, the others 1 to threads - 1),
// each thread taking the next item not yet taken, so that items are begun in
// their order. When work answers false, no further item is begun. An
// exception that escapes work stops the items after it from being begun;
// once every thread is done, the one of the first item in order is raised,
// as one thread going through the items in order would raise it.
void runOnThreads(qsizetype count, int threads,
                  const std::function<bool(qsizetype item, int worker)>& work);

} // namespace project

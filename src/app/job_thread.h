#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quarvel {

// A thread of its own that runs jobs one after another, in the order they were posted: the
// writing of a run's files, so that a slow disk (an fsync on a busy USB stick) holds up the
// files, not the link. Started with the first job; the destructor runs what is left and ends
// it.
class JobThread {
public:
    JobThread() = default;
    ~JobThread();

    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    // Any thread: the job runs after every job posted before it.
    void post(std::function<void()> job);
    // Returns once every job posted before the call has run.
    void drain();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;  // a job taken from the queue is running
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace quarvel

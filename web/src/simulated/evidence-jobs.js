// The evidence jobs of a window: at most one per profile and execution, run one at a time per profile,
// each after the close and its screenshot have painted, in an idle slice. An update asked for while a
// job runs waits and runs after it.

/** The job key of an execution: profile id and execution id joined by "|". */
export const evidenceJobKey = (profileId, executionId) => `${profileId}|${executionId}`;

// 80 ms, two paint frames, then an idle slice (at most 1.8 s away), or 180 ms where there are no idle callbacks.
function paintedThenIdle() {
  return new Promise((resolve) => {
    setTimeout(() => {
      const frame = globalThis.requestAnimationFrame ?? ((fn) => setTimeout(fn, 16));
      frame(() => frame(() => {
        if (typeof globalThis.requestIdleCallback === 'function') globalThis.requestIdleCallback(() => resolve(), { timeout: 1800 });
        else setTimeout(resolve, 180);
      }));
    }, 80);
  });
}

/**
 * `run(job)` builds the evidence of a job {profileId, tradeId, executionId, requested} (a promise);
 * `afterJob(job, queuedRequest | null)` hears each job's end with the update that waited for it, if any;
 * `wait()` is the pause before a job (tests pass one that resolves at once).
 */
export function createEvidenceJobs({ run, afterJob = () => {}, wait = paintedThenIdle }) {
  const scheduled = new Set();
  const running = new Set();
  const queued = new Map();
  const chains = new Map();

  /** Schedules the job of an execution unless one is scheduled or running for it; answers whether it was. */
  function schedule(job) {
    const key = evidenceJobKey(job.profileId, job.executionId);
    if (scheduled.has(key) || running.has(key)) return false;
    scheduled.add(key);
    const previous = chains.get(job.profileId) ?? Promise.resolve();
    const next = previous.then(wait).then(async () => {
      scheduled.delete(key);
      running.add(key);
      try {
        await run(job);
      } catch (error) {
        console.error('Evidence job failed', error);
      } finally {
        running.delete(key);
        const waiting = queued.get(key) ?? null;
        queued.delete(key);
        afterJob(job, waiting);
      }
    });
    chains.set(job.profileId, next);
    next.finally(() => {
      if (chains.get(job.profileId) === next) chains.delete(job.profileId);
    });
    return true;
  }

  /** Whether a job of the key is scheduled or running. */
  const busy = (key) => scheduled.has(key) || running.has(key);

  /** Keeps an update request for the key until its job ends. */
  const queue = (key, request) => queued.set(key, request);

  /** Forgets what waits for the given keys (their executions were deleted). */
  function forget(keys) {
    for (const key of keys) queued.delete(key);
  }

  /** Resolves when every job scheduled so far has ended. */
  const idle = () => Promise.all([...chains.values()]).then(() => undefined);

  return { schedule, busy, queue, forget, idle };
}

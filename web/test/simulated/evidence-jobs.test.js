// Evidence jobs: one per execution key, one at a time per profile, an update asked for meanwhile handed over at the end.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createEvidenceJobs, evidenceJobKey } from '../../src/simulated/evidence-jobs.js';

test('a key is scheduled once, jobs of one profile run one at a time, a queued update comes with the job\'s end', async () => {
  const log = [];
  let active = 0;
  const ended = [];
  const jobs = createEvidenceJobs({
    wait: () => Promise.resolve(),
    run: async (job) => {
      active += 1;
      assert.equal(active, 1, 'one job at a time');
      log.push(job.executionId);
      await new Promise((r) => setTimeout(r, 1));
      active -= 1;
    },
    afterJob: (job, waiting) => ended.push([job.executionId, waiting]),
  });
  assert.equal(jobs.schedule({ profileId: 'p', executionId: 'a' }), true);
  assert.equal(jobs.schedule({ profileId: 'p', executionId: 'a' }), false, 'the same key is not scheduled twice');
  assert.equal(jobs.schedule({ profileId: 'p', executionId: 'b' }), true);
  assert.ok(jobs.busy(evidenceJobKey('p', 'a')));
  jobs.queue(evidenceJobKey('p', 'b'), ['4h']);
  await jobs.idle();
  assert.deepEqual(log, ['a', 'b']);
  assert.deepEqual(ended, [['a', null], ['b', ['4h']]]);
  assert.equal(jobs.busy(evidenceJobKey('p', 'a')), false);
  assert.equal(jobs.schedule({ profileId: 'p', executionId: 'a' }), true, 'a finished key can run again');
  await jobs.idle();
});

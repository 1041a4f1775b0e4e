// Whether a group of tests can run. A reason to skip becomes a failure under
// VLM_E2E_STRICT=1, so CI cannot pass by skipping the program's tests.
import { test } from 'node:test';

export function gate(reason) {
  if (!reason) return false;
  if (process.env.VLM_E2E_STRICT === '1') {
    test(`prerequisites: ${reason}`, () => {
      throw new Error(`cannot run the end-to-end tests: ${reason}`);
    });
    return reason;
  }
  return reason;
}

// Garbage-collection probes: whether an object can be collected shows whether native code
// still holds a strong reference to it.
import v8 from 'node:v8';
import vm from 'node:vm';

v8.setFlagsFromString('--expose-gc');
export const gc = vm.runInNewContext('gc');

const registry = new FinalizationRegistry((token) => {
  token.collected = true;
});

const tick = () => new Promise((resolve) => setTimeout(resolve, 10));

// A token whose `collected` turns true once `object` has been collected.
export function track(object) {
  const token = { collected: false };
  registry.register(object, token);
  return token;
}

// Collects garbage for a few rounds (references are released asynchronously) and tells
// whether the tracked object is gone.
export async function isCollected(token, rounds = 50) {
  for (let i = 0; i < rounds && !token.collected; i += 1) {
    gc();
    await tick();
  }
  return token.collected;
}

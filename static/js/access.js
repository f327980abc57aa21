// Whether this browser may write: a server that protects its writes takes
// them only with a key it accepts. Pages that edit show themselves
// read-only without one, and a write refused for want of a key links to
// «Вход».
import { access, ApiError } from './api.js';
import { h } from './dom.js';

let asked = null;

// True when writes need a key and the stored one is not accepted. A server
// that cannot be asked is taken as writable: its answer to the write
// itself then tells.
export function readOnly() {
  if (!asked) asked = access().then((answer) => answer.protected && !answer.valid, () => false);
  return asked;
}

export const signIn = () => h('a', { href: '/auth/' }, '«Вход»');

// The line a read-only editor shows in place of its controls.
export function readOnlyNote() {
  return h('p', { class: 'note read-only' }, 'Только просмотр: войдите, чтобы править — ', signIn(), '.');
}

// A write refused for want of a valid key (401 or 403).
export const deniedError = (error) => error instanceof ApiError && (error.status === 401 || error.status === 403);

// Appends «Вход» to a status line that tells of a refused write.
export function linkSignIn(status) {
  status.append(' ', signIn());
}

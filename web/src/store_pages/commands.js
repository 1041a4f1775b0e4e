// The program's commands as the store pages' features call them.
// Takes: nothing
// Gives: invoke

// Outside the application there is no shell: every command then answers null.
function invoke(cmd, args = {}) {
  const shell = window.__velmoraShell;
  if (!shell || typeof shell.invoke !== "function") {
    return Promise.resolve(null);
  }
  try {
    return Promise.resolve(shell.invoke(cmd, args));
  } catch (error) {
    return Promise.reject(error);
  }
}

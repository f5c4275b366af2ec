// Whether this Node.js runs under user-mode emulation on another machine (test/arm64/node.sh sets
// the variable): its resident memory then holds the emulator's translated code as well, and a
// library built for this machine cannot be preloaded into it.
export const emulated = Boolean(process.env.TAGSMITH_ARM64_NODE_SHIM);

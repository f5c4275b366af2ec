// A Monkey's Audio file of version 3990 (descriptor and header) with a little stand-in audio:
// no Debian encoder writes the format.
export function monkeysFile() {
  const bytes = Buffer.alloc(52 + 24 + 200, 0x21);
  bytes.write('MAC ', 0, 'latin1');
  bytes.writeUInt16LE(3990, 4);
  bytes.writeUInt32LE(52, 8);
  bytes.writeUInt32LE(24, 12);
  bytes.fill(0, 16, 52 + 24);
  bytes.writeUInt16LE(2000, 52);
  bytes.writeUInt32LE(73728, 56);
  bytes.writeUInt32LE(14472, 60);
  bytes.writeUInt32LE(2, 64);
  bytes.writeUInt16LE(16, 68);
  bytes.writeUInt16LE(2, 70);
  bytes.writeUInt32LE(44100, 72);
  return bytes;
}

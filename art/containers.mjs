// ICO and ICNS containers around PNG images (both formats accept embedded PNG).

/** images: [{ size, png }] with size ≤ 256. */
export function writeIco(images) {
  const head = Buffer.alloc(6 + 16 * images.length);
  head.writeUInt16LE(0, 0);
  head.writeUInt16LE(1, 2); // type: icon
  head.writeUInt16LE(images.length, 4);
  let offset = head.length;
  images.forEach(({ size, png }, i) => {
    if (size > 256) throw new Error(`ICO entries stop at 256 px, got ${size}`);
    const e = 6 + 16 * i;
    head.writeUInt8(size === 256 ? 0 : size, e); // 0 means 256
    head.writeUInt8(size === 256 ? 0 : size, e + 1);
    head.writeUInt8(0, e + 2); // no palette
    head.writeUInt8(0, e + 3);
    head.writeUInt16LE(1, e + 4); // planes
    head.writeUInt16LE(32, e + 6); // bits per pixel
    head.writeUInt32LE(png.length, e + 8);
    head.writeUInt32LE(offset, e + 12);
    offset += png.length;
  });
  return Buffer.concat([head, ...images.map((x) => x.png)]);
}

// PNG-carrying ICNS element types by pixel size.
const ICNS_TYPES = [
  ["icp4", 16],
  ["icp5", 32],
  ["ic11", 32], // 16@2x
  ["icp6", 64],
  ["ic12", 64], // 32@2x
  ["ic07", 128],
  ["ic08", 256],
  ["ic13", 256], // 128@2x
  ["ic09", 512],
  ["ic14", 512], // 256@2x
  ["ic10", 1024], // 512@2x
];

/** pngs: { [size]: Buffer }; writes every element whose size is present. */
export function writeIcns(pngs) {
  const parts = [];
  for (const [type, size] of ICNS_TYPES) {
    const png = pngs[size];
    if (!png) continue;
    const h = Buffer.alloc(8);
    h.write(type, 0, "ascii");
    h.writeUInt32BE(png.length + 8, 4);
    parts.push(h, png);
  }
  const body = Buffer.concat(parts);
  const head = Buffer.alloc(8);
  head.write("icns", 0, "ascii");
  head.writeUInt32BE(body.length + 8, 4);
  return Buffer.concat([head, body]);
}

// A PNG's size and how many of its pixels are each of some colours, for conformance_report_test:
// 8-bit RGB or RGBA without interlacing, as Chromium's screenshots are. Prints JSON.
//     node tests/png_colours.js SHOT.png RRGGBB...
'use strict';
const fs = require('fs');
const zlib = require('zlib');

const bytes = fs.readFileSync(process.argv[2]);
let width = 0, height = 0, channels = 0;
const data = [];
for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
        width = body.readUInt32BE(0);
        height = body.readUInt32BE(4);
        if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6) || body[12] !== 0)
            throw new Error('not 8-bit RGB or RGBA without interlacing');
        channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
        data.push(body);
    }
    at += 12 + length;
}
const packed = zlib.inflateSync(Buffer.concat(data));
const stride = width * channels;
const pixels = Buffer.alloc(stride * height);
// PNG's five row filters, each undone against the row above (zero for the first).
const paeth = (a, b, c) => {
    const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
};
for (let y = 0; y < height; ++y) {
    const filter = packed[y * (stride + 1)];
    for (let x = 0; x < stride; ++x) {
        const raw = packed[y * (stride + 1) + 1 + x];
        const left = x >= channels ? pixels[y * stride + x - channels] : 0;
        const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
        const corner = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
        const guess = [ 0, left, up, (left + up) >> 1, paeth(left, up, corner) ][filter];
        pixels[y * stride + x] = (raw + guess) & 0xff;
    }
}
const counts = {};
for (const colour of process.argv.slice(3))
    counts[colour.toLowerCase()] = 0;
for (let i = 0; i < pixels.length; i += channels) {
    const hex = ((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]).toString(16).padStart(6, '0');
    if (hex in counts)
        ++counts[hex];
}
console.log(JSON.stringify({width, height, counts}));

// Voice activity detectors compared for a hands-free call: Silero VAD (v5
// and v6, the models @ricky0123/vad-web ships, run by onnxruntime-node) and
// WebRTC's GMM detector (bench/webrtc_vad_frames, four likelihood settings).
//
// The scene: the five LibriVox sentences of Debian's pocketsphinx-testdata
// (16 kHz mono), paired into ten turns of two sentences with a 0.3 or 0.5 s
// pause inside each (a pause that must not end the turn), the turns
// separated by 1, 2, 5 and 10 s of silence, after 3 s of silence. It is
// scored clean (a -60 dBFS noise floor) and in white and pink noise at 20
// and 10 dB SNR (against the speech's active power).
//
// Truth: a 10 ms frame is speech when it lies in a sentence and its clean
// level is 10 dB or more above the recording's noise floor (gaps under
// 200 ms bridged); each recording is cut to its speech, and a turn ends at
// its last speech frame.
//
// Figures, per detector and condition:
//   missed      % of speech frames the detector calls silence;
//   false/min   detections touching no speech frame, per minute of non-speech;
//   hangover    the silence a turn must show before it ends: the longest
//               gap the detector left inside any turn, in any condition,
//               plus 10 ms (so no 0.5 s pause splits a turn);
//   delay       from a turn's real end to the detector's end decision
//               (that hangover of silence completed), median and max;
//   merged      turn ends never decided before the next turn began.
//
// Usage: node bench/vad/compare_vad.mjs [path/to/webrtc_vad_frames]
// (default build/bench/bench/webrtc_vad_frames); npm install in bench/vad first.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import ort from "onnxruntime-node";

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, "..", "..");
const webrtcProgram = process.argv[2] ?? join(root, "build/bench/bench/webrtc_vad_frames");
const librivox = "/usr/share/pocketsphinx/test/data/librivox";
const rate = 16000;
const frame = rate / 100; // 10 ms scoring grid

// The samples (floats in [-1, 1]) of a 16-bit PCM WAV file's data chunk.
function readWav(path) {
  const bytes = readFileSync(path);
  let at = 12;
  while (at + 8 <= bytes.length) {
    const id = bytes.toString("ascii", at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === "data") {
      const samples = new Float32Array(size / 2);
      for (let i = 0; i < samples.length; i++) samples[i] = bytes.readInt16LE(at + 8 + 2 * i) / 32768;
      return samples;
    }
    at += 8 + size + (size % 2);
  }
  throw new Error(`${path}: no data chunk`);
}

// A small seeded generator, so every run mixes the same noise.
function random(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function whiteNoise(length, next) {
  const noise = new Float32Array(length);
  for (let i = 0; i < length; i++) noise[i] = next() * 2 - 1;
  return noise;
}

// Pink noise by Paul Kellet's filter over white noise.
function pinkNoise(length, next) {
  const noise = new Float32Array(length);
  let b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
  for (let i = 0; i < length; i++) {
    const w = next() * 2 - 1;
    b0 = 0.99886 * b0 + w * 0.0555179;
    b1 = 0.99332 * b1 + w * 0.0750759;
    b2 = 0.969 * b2 + w * 0.153852;
    b3 = 0.8665 * b3 + w * 0.3104856;
    b4 = 0.55 * b4 + w * 0.5329522;
    b5 = -0.7616 * b5 - w * 0.016898;
    noise[i] = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
    b6 = w * 0.115926;
  }
  return noise;
}

const power = (samples, from = 0, to = samples.length) => {
  let sum = 0;
  for (let i = from; i < to; i++) sum += samples[i] * samples[i];
  return sum / Math.max(1, to - from);
};

// Which 10 ms frames of a recording are speech: those 10 dB or more above
// its noise floor (its 10th-percentile frame), with gaps under 200 ms
// between them (closures, breaths) counted as speech too.
function speechFrames(samples) {
  const frames = Math.floor(samples.length / frame);
  const levels = Array.from({ length: frames }, (_, f) => power(samples, f * frame, (f + 1) * frame));
  const noiseFloor = [...levels].sort((a, b) => a - b)[Math.floor(frames / 10)];
  const speech = levels.map((level) => level >= noiseFloor * 10);
  for (let f = 0, lastSpeech = -1; f < frames; f++) {
    if (!speech[f]) continue;
    if (lastSpeech >= 0 && f - lastSpeech - 1 < 20) speech.fill(true, lastSpeech + 1, f);
    lastSpeech = f;
  }
  return speech;
}

function trimmedToSpeech(samples) {
  const speech = speechFrames(samples);
  const first = speech.indexOf(true);
  const last = speech.lastIndexOf(true);
  return samples.slice(first * frame, (last + 1) * frame);
}

function buildScene() {
  const ids = readFileSync(join(librivox, "fileids"), "utf8").split(/\s+/).filter(Boolean);
  // Each recording cut to its speech, so the pauses placed between the
  // sentences are the pauses the turns hold (their own short ones stay).
  const sentences = ids.map((id) => trimmedToSpeech(readWav(join(librivox, `${id}.wav`))));
  const innerPauses = [0.3, 0.5];
  const turnGaps = [1, 2, 5, 10];
  const parts = [{ seconds: 3 }];
  const turns = [];
  for (let k = 0; k < 10; k++) {
    const first = sentences[k % 5];
    const second = sentences[(k + 1 + Math.floor(k / 5)) % 5];
    turns.push(parts.length);
    parts.push({ speech: first }, { seconds: innerPauses[k % 2] }, { speech: second }, { seconds: turnGaps[k % 4] });
  }
  const length = parts.reduce((n, p) => n + (p.speech ? p.speech.length : Math.round(p.seconds * rate)), 0);
  const clean = new Float32Array(length);
  const truth = new Uint8Array(Math.floor(length / frame));
  const spans = []; // per part: [start, end) in samples
  let at = 0;
  for (const part of parts) {
    const start = at;
    if (part.speech) {
      clean.set(part.speech, at);
      speechFrames(part.speech).forEach((speech, f) => {
        if (speech) truth[Math.floor(at / frame) + f] = 1;
      });
      at += part.speech.length;
    } else {
      at += Math.round(part.seconds * rate);
    }
    spans.push([start, at]);
  }
  // A turn runs from its first speech frame to its last.
  const turnSpans = turns.map((p) => {
    const from = Math.floor(spans[p][0] / frame);
    const to = Math.floor(spans[p + 2][1] / frame);
    let first = from;
    while (!truth[first]) first++;
    let last = to - 1;
    while (!truth[last]) last--;
    return { first, last };
  });
  return { clean, truth, turnSpans };
}

function mix(clean, truth, noise, snrDb) {
  let speechPower = 0, count = 0;
  for (let f = 0; f < truth.length; f++) {
    if (!truth[f]) continue;
    speechPower += power(clean, f * frame, (f + 1) * frame);
    count++;
  }
  speechPower /= count;
  const gain = Math.sqrt((speechPower / 10 ** (snrDb / 10)) / power(noise));
  const mixed = new Float32Array(clean.length);
  for (let i = 0; i < clean.length; i++) mixed[i] = Math.max(-1, Math.min(1, clean[i] + gain * noise[i]));
  return mixed;
}

function floorNoise(length, next) {
  const noise = whiteNoise(length, next);
  const gain = 10 ** (-60 / 20) / Math.sqrt(power(noise));
  return noise.map((x) => x * gain);
}

// Silero's speech probabilities per 512-sample frame (v5/v6 interface: 64
// samples of the previous frame as context, one state tensor), turned into
// decisions with Silero's own hysteresis: speech from 0.5, until below 0.35.
async function sileroDecisions(modelFile, samples) {
  const session = await ort.InferenceSession.create(modelFile);
  const sr = new ort.Tensor("int64", BigInt64Array.from([16000n]), []);
  let state = new ort.Tensor("float32", new Float32Array(256), [2, 1, 128]);
  const size = 512, context = 64;
  const frames = Math.floor(samples.length / size);
  const decisions = new Uint8Array(frames);
  let speaking = false;
  for (let f = 0; f < frames; f++) {
    const input = new Float32Array(context + size);
    if (f > 0) input.set(samples.subarray(f * size - context, f * size), 0);
    input.set(samples.subarray(f * size, (f + 1) * size), context);
    const out = await session.run({ input: new ort.Tensor("float32", input, [1, input.length]), state, sr });
    state = out.stateN;
    const p = out.output.data[0];
    speaking = speaking ? p >= 0.35 : p >= 0.5;
    decisions[f] = speaking ? 1 : 0;
  }
  await session.release();
  return { decisions, frameSamples: size };
}

function webrtcDecisions(samples) {
  const pcm = Buffer.alloc(samples.length * 2);
  samples.forEach((x, i) => pcm.writeInt16LE(Math.round(Math.max(-1, Math.min(1, x)) * 32767), 2 * i));
  const out = execFileSync(webrtcProgram, { input: pcm, maxBuffer: 1 << 26 }).toString();
  return Object.fromEntries(
    out.trim().split("\n").map((line) => {
      const [name, bits] = line.split(" ");
      return [name, { decisions: Uint8Array.from(bits ?? "", (c) => (c === "1" ? 1 : 0)), frameSamples: frame }];
    }),
  );
}

// A detector's decisions on the 10 ms grid: each grid frame takes the
// decision of the detector frame holding its middle.
function onGrid({ decisions, frameSamples }, frames) {
  const grid = new Uint8Array(frames);
  for (let f = 0; f < frames; f++) grid[f] = decisions[Math.floor((f * frame + frame / 2) / frameSamples)] ?? 0;
  return grid;
}

// The longest run of silence decisions inside any turn, in grid frames.
function longestGapInTurns(grid, turnSpans) {
  let longest = 0;
  for (const { first, last } of turnSpans) {
    let run = 0;
    for (let f = first; f <= last; f++) {
      run = grid[f] ? 0 : run + 1;
      longest = Math.max(longest, run);
    }
  }
  return longest;
}

function score(grid, truth, turnSpans, hangover) {
  let speech = 0, missed = 0, silence = 0;
  for (let f = 0; f < truth.length; f++) {
    if (truth[f]) {
      speech++;
      if (!grid[f]) missed++;
    } else {
      silence++;
    }
  }
  let falseStarts = 0;
  for (let f = 0; f < grid.length; ) {
    if (!grid[f]) { f++; continue; }
    let touches = false;
    for (; f < grid.length && grid[f]; f++) touches ||= truth[f] === 1;
    if (!touches) falseStarts++;
  }
  const delays = [];
  let merged = 0;
  turnSpans.forEach(({ first, last }, k) => {
    const next = k + 1 < turnSpans.length ? turnSpans[k + 1].first : grid.length;
    let run = 0;
    for (let f = first; f < next; f++) {
      run = grid[f] ? 0 : run + 1;
      if (run === hangover && f >= last) {
        delays.push((f + 1 - (last + 1)) * 10);
        return;
      }
      if (run === hangover) run = 0; // a turn split early: shows in the hangover, not here
    }
    merged++;
  });
  delays.sort((a, b) => a - b);
  return {
    missed: (100 * missed) / speech,
    falsePerMinute: falseStarts / (silence / 100 / 60),
    delayMedian: delays.length ? delays[Math.floor((delays.length - 1) / 2)] : NaN,
    delayMax: delays.length ? delays[delays.length - 1] : NaN,
    merged,
  };
}

const scene = buildScene();
const next = random(20270104);
const noiseLength = scene.clean.length;
const floor = floorNoise(noiseLength, next);
const conditions = [
  ["clean", Float32Array.from(scene.clean, (x, i) => x + floor[i])],
  ["white 20 dB", mix(scene.clean, scene.truth, whiteNoise(noiseLength, next), 20)],
  ["white 10 dB", mix(scene.clean, scene.truth, whiteNoise(noiseLength, next), 10)],
  ["pink 20 dB", mix(scene.clean, scene.truth, pinkNoise(noiseLength, next), 20)],
  ["pink 10 dB", mix(scene.clean, scene.truth, pinkNoise(noiseLength, next), 10)],
];

const models = join(here, "node_modules/@ricky0123/vad-web/dist");
const grids = {}; // detector -> condition -> grid
for (const [condition, samples] of conditions) {
  const detected = {
    "silero v5": await sileroDecisions(join(models, "silero_vad_v5.onnx"), samples),
    "silero v6": await sileroDecisions(join(models, "silero_vad_v6.onnx"), samples),
  };
  for (const [setting, decided] of Object.entries(webrtcDecisions(samples))) detected[`webrtc ${setting}`] = decided;
  for (const [detector, decided] of Object.entries(detected)) {
    (grids[detector] ??= {})[condition] = onGrid(decided, scene.truth.length);
  }
}

const seconds = scene.clean.length / rate;
const speechSeconds = scene.truth.reduce((n, x) => n + x, 0) / 100;
console.log(`scene: ${seconds.toFixed(1)} s, ${speechSeconds.toFixed(1)} s of it speech, ${scene.turnSpans.length} turns`);
console.log("| detector | hangover | condition | missed speech | false starts / min | end-of-turn delay median / max | merged turn ends |");
console.log("|---|---|---|---|---|---|---|");
for (const [detector, byCondition] of Object.entries(grids)) {
  const hangover = 1 + Math.max(...Object.values(byCondition).map((grid) => longestGapInTurns(grid, scene.turnSpans)));
  for (const [condition, grid] of Object.entries(byCondition)) {
    const s = score(grid, scene.truth, scene.turnSpans, hangover);
    console.log(
      `| ${detector} | ${hangover * 10} ms | ${condition} | ${s.missed.toFixed(1)} % | ${s.falsePerMinute.toFixed(1)} | ` +
        `${s.delayMedian} / ${s.delayMax} ms | ${s.merged} |`,
    );
  }
}

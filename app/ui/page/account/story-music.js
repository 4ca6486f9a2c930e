// The 12-second story loop, rendered by the web view's audio engine on its
// own thread (an OfflineAudioContext), never sample by sample on the page's.
import { kChords, kMasterGain, kMusicSeconds, kTickEvery, tickSamples } from "../../lib/account-card.js";

const kChordSeconds = 3;
const kRise = 0.25;
const kHoldUntil = 2.5;
const kOctaveLevel = 0.16;

export async function renderMusicLoop(sampleRate) {
  const Offline = window.OfflineAudioContext || window.webkitOfflineAudioContext;
  if (!Offline) throw new Error("This device does not support local background audio.");
  const length = Math.round(kMusicSeconds * sampleRate);
  const context = new Offline(1, length, sampleRate);
  const master = context.createGain();
  master.gain.value = kMasterGain;
  master.connect(context.destination);
  kChords.forEach((chord, k) => {
    const start = k * kChordSeconds;
    const envelope = context.createGain();
    envelope.gain.setValueAtTime(0, start);
    envelope.gain.linearRampToValueAtTime(1, start + kRise);
    envelope.gain.setValueAtTime(1, start + kHoldUntil);
    envelope.gain.linearRampToValueAtTime(0, start + kChordSeconds);
    envelope.connect(master);
    for (const frequency of chord) {
      for (const [multiple, level] of [[1, 1], [2, kOctaveLevel]]) {
        const oscillator = context.createOscillator();
        oscillator.type = "sine";
        oscillator.frequency.value = frequency * multiple;
        const voice = context.createGain();
        voice.gain.value = level;
        oscillator.connect(voice);
        voice.connect(envelope);
        oscillator.start(start);
        oscillator.stop(start + kChordSeconds);
      }
    }
  });
  const tick = context.createBuffer(1, tickSamples(sampleRate).length, sampleRate);
  tick.copyToChannel(tickSamples(sampleRate), 0);
  for (let at = 0; at < kMusicSeconds - 1e-9; at += kTickEvery) {
    const source = context.createBufferSource();
    source.buffer = tick;
    source.connect(context.destination);
    source.start(at);
  }
  return context.startRendering();
}

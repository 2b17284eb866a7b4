// The sounds of auto-capture: short tones made with the web audio API and Chinese speech through
// the platform's speech synthesis.

import type { FeedbackItem } from "./auto_capture";

export const NO_SPEECH = "本机不支持语音播报";
export const NO_CHINESE_VOICE = "请在系统中安装中文语音，或选择普通音效";
export const SPEECH_TIMEOUT = "语音播放超时";
export const SPEECH_FAILED = "中文语音播放失败";

export const SUCCESS_NOTES: readonly number[][] = [
  [660, 880],
  [1047],
  [784, 784],
  [523, 659, 784],
  [659, 784, 1047],
  [1200, 900],
  [740, 1100],
  [580],
  [1320, 990],
  [440, 660],
  [880, 1175, 1568],
  [880],
];
export const ERROR_NOTES: readonly number[][] = [
  [330, 220],
  [196, 196],
  [440, 294, 220],
  [165],
  [392, 262],
  [130, 98],
  [240, 120],
  [220, 220, 220],
  [370, 247, 165],
  [294, 196],
  [262, 175, 131],
  [196, 147, 98, 98],
];

let shared: AudioContext | null = null;

function audioContext(): AudioContext {
  if (!shared) shared = new AudioContext();
  return shared;
}

// Browsers start audio only after a gesture; resuming inside one unlocks it for later captures.
export async function unlockAudio(): Promise<void> {
  await audioContext().resume();
}

// Plays a tone and resolves once it has finished.
export async function playTone(success: boolean, index: number, volume: number): Promise<void> {
  if (volume <= 0) return;
  const context = audioContext();
  await context.resume();
  const table = success ? SUCCESS_NOTES : ERROR_NOTES;
  const notes = table[index] ?? table[0];
  const step = success ? 0.12 : 0.17;
  const length = success ? 0.18 + (index % 3) * 0.04 : 0.24;
  const type: OscillatorType = success
    ? index === 7
      ? "triangle"
      : "sine"
    : index % 2 === 1
      ? "sawtooth"
      : "triangle";
  const peak = volume * (success ? 0.24 : 0.13);
  const begin = context.currentTime;
  notes.forEach((frequency, n) => {
    const start = begin + n * step;
    const end = start + length;
    const oscillator = context.createOscillator();
    const gain = context.createGain();
    oscillator.type = type;
    oscillator.frequency.value = frequency;
    gain.gain.setValueAtTime(0, start);
    gain.gain.linearRampToValueAtTime(peak, start + 0.008);
    gain.gain.exponentialRampToValueAtTime(0.001, end);
    oscillator.connect(gain).connect(context.destination);
    oscillator.start(start);
    oscillator.stop(end + 0.02);
  });
  await new Promise((resolve) => setTimeout(resolve, (notes.length * step + 0.3) * 1000));
}

async function chineseVoice(synthesis: SpeechSynthesis): Promise<SpeechSynthesisVoice | undefined> {
  let voices = synthesis.getVoices();
  if (voices.length === 0) {
    await new Promise<void>((resolve) => {
      const timer = setTimeout(resolve, 1000);
      synthesis.addEventListener(
        "voiceschanged",
        () => {
          clearTimeout(timer);
          resolve();
        },
        { once: true },
      );
    });
    voices = synthesis.getVoices();
  }
  return voices.find((voice) => voice.localService && voice.lang.toLowerCase().startsWith("zh"));
}

export async function speak(text: string, volume: number): Promise<void> {
  const synthesis = typeof window !== "undefined" ? window.speechSynthesis : undefined;
  if (!synthesis || typeof SpeechSynthesisUtterance === "undefined") throw new Error(NO_SPEECH);
  const voice = await chineseVoice(synthesis);
  if (!voice) throw new Error(NO_CHINESE_VOICE);
  const utterance = new SpeechSynthesisUtterance(text);
  utterance.voice = voice;
  utterance.lang = "zh-CN";
  utterance.rate = 0.92;
  utterance.pitch = 1;
  utterance.volume = volume;
  await new Promise<void>((resolve, reject) => {
    const timer = setTimeout(() => {
      synthesis.cancel();
      reject(new Error(SPEECH_TIMEOUT));
    }, 15_000);
    utterance.onend = () => {
      clearTimeout(timer);
      resolve();
    };
    utterance.onerror = () => {
      clearTimeout(timer);
      reject(new Error(SPEECH_FAILED));
    };
    synthesis.speak(utterance);
  });
}

export function playFeedback(item: FeedbackItem, volume: number): Promise<void> {
  return item.kind === "voice" ? speak(item.text, volume) : playTone(item.success, item.index, volume);
}

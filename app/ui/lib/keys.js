// Names of the hold key's virtual-key codes (the Windows numbering the core
// uses).
export function keyName(code, mac = false) {
  const vk = Number(code);
  if (vk === 0x10) return "Shift";
  if (vk === 0x11) return "Ctrl";
  if (vk === 0x12) return mac ? "Option" : "Alt";
  if (vk === 0x5b || vk === 0x5c) return mac ? "Command" : "Win";
  if (vk === 0x20) return "Space";
  if (vk >= 0x70 && vk <= 0x87) return "F" + (vk - 0x6f);
  if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5a)) return String.fromCharCode(vk);
  return "Key " + vk;
}

// The display names of the codes that `selected_hotkey` answers (0: unused).
export function hotkeyNames(codes, mac = false) {
  return (Array.isArray(codes) ? codes : []).filter((code) => Number(code) !== 0).map((code) => keyName(code, mac));
}

// The code of a key event: letters, digits and F keys by their physical key,
// else a few named keys, else the legacy key code.
export function eventVk(event) {
  const code = String(event?.code ?? "");
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1].charCodeAt(0);
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1].charCodeAt(0);
  m = /^F([1-9]|1[0-9]|20)$/.exec(code);
  if (m) return 0x6f + Number(m[1]);
  const key = event?.key;
  if (key === " ") return 0x20;
  if (key === "Control") return 0x11;
  if (key === "Shift") return 0x10;
  if (key === "Alt") return 0x12;
  if (key === "Meta") return 0x5b;
  return Number(event?.keyCode) || 0;
}

// The code of a key name as `keyName` writes it; 0 (no key) for any other.
export function comboVk(name) {
  const text = String(name ?? "");
  const named = { Ctrl: 0x11, Shift: 0x10, Alt: 0x12, Option: 0x12, Win: 0x5b, Command: 0x5b, Space: 0x20 };
  if (Object.hasOwn(named, text)) return named[text];
  const f = /^F([1-9]|1[0-9]|2[0-4])$/.exec(text);
  if (f) return 0x6f + Number(f[1]);
  if (/^[A-Z0-9]$/.test(text)) return text.charCodeAt(0);
  return 0;
}

export const kNamedKeyRefusal = "Choose one letter, number, or F key for hold to ask.";
export const kModifierKeyRefusal = "Choose Alt, Ctrl, Shift, or an F key.";

// What a captured hold key is refused with, or null when it may be the hold
// key. Where the core names the key itself (a Mac, and this Linux desktop)
// only one letter, digit or F1 to F12 can be named; elsewhere a modifier or
// an F key.
export function holdKeyRefusal(name, namedKeysOnly) {
  const text = String(name ?? "");
  const fKey = /^F([1-9]|1[0-2])$/.test(text);
  if (namedKeysOnly) return fKey || /^[A-Z0-9]$/.test(text) ? null : kNamedKeyRefusal;
  return fKey || text === "Ctrl" || text === "Alt" || text === "Shift" ? null : kModifierKeyRefusal;
}

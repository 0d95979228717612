// Progress of the orb's boot ring while the panel process gets ready.

export const BOOT_START_PROGRESS = 0.08;
export const BOOT_MAX_PROGRESS = 0.92;
export const BOOT_TIME_CONSTANT_MS = 2600;
export const BOOT_SLOW_AFTER_MS = 6500;
export const BOOT_FINISH_MS = 360;

/** min(0.92, 0.08 + (1 − e^(−elapsed/2600)) × 0.82), elapsed at least 0. */
export function bootProgress(elapsedMs) {
  const elapsed = Math.max(0, Number.isFinite(elapsedMs) ? elapsedMs : 0);
  return Math.min(BOOT_MAX_PROGRESS, BOOT_START_PROGRESS + (1 - Math.exp(-elapsed / BOOT_TIME_CONSTANT_MS)) * 0.82);
}

/** The two custom properties of the ring: progress with three decimals, angle with one. */
export function bootProgressProperties(progress) {
  return {
    "--orb-boot-progress": progress.toFixed(3),
    "--orb-boot-progress-angle": `${(progress * 360).toFixed(1)}deg`,
  };
}

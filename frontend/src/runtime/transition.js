// The transition rule: a state that carries an older window-transition
// number than one already seen is dropped, so a late state cannot undo a
// newer window shape.

/** The state's transitionID as a number; 0 when absent or not a finite number. */
export function transitionNumber(state) {
  const n = Number(state?.transitionID ?? 0);
  return Number.isFinite(n) ? n : 0;
}

export function createTransitionGate() {
  let highest = 0;
  return {
    highest: () => highest,
    /** Raises the highest number seen when value is a finite number above it. */
    raise(value) {
      if (typeof value === "number" && Number.isFinite(value) && value > highest) highest = value;
    },
    /** Decides on one state: { accepted, number }. An accepted state raises the highest number. */
    admit(state) {
      const number = transitionNumber(state);
      if (number !== 0 && highest !== 0 && number < highest) return { accepted: false, number };
      if (number > highest) highest = number;
      return { accepted: true, number };
    },
  };
}

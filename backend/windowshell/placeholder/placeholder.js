// Placeholder page: follows the page side of the bridge far enough that the
// program runs without its pages: applies states, answers frame-ready with
// the transition number and panel-ready once.
const bridge = window.__vellomarBridge;
let panelReadySent = false;

function applyState(state) {
  if (!state) return;
  document.body.classList.toggle('wide', state.viewMode !== 'orb');
  if (state.transitionID) bridge.emit('vellomar:frame-ready', { transitionID: state.transitionID });
  if (!panelReadySent && state.appMode === 'panel' && state.viewMode === 'panel') {
    panelReadySent = true;
    bridge.emit('vellomar:panel-ready');
  }
}

window.VellomarApplyState = applyState;
if (bridge) {
  bridge.on('vellomar:state', applyState);
  if (bridge.has('GetState')) bridge.invoke('GetState').then(applyState, () => {});
  bridge.emit('vellomar:frame-ready', { transitionID: 0 });
}

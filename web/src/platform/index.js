// The page bridge, the only way to the host.
export {
  CHARTS_WINDOW_LABEL, closeWindow, createWindow, currentWindowLabel, downloadText, emit, emitTo, errorCode,
  focusWindow, hasHost, hasNativeWindows, hostRunName, invoke, invokeAsDownload, invokeAsUpload, invokeBytesAsTheyArrive, invokeAsPageLeaves, invokeForText, invokeWithBytes, listen, listWindows, maximizeWindow, onCloseRequested,
  onPageLeaves, openChartsWindow, openDialog, openLink, runsInBrowser, saveDialog, setWindowTitle, showWindow, unminimizeWindow, whenConnected,
  writeChosenFile,
} from './bridge.js';
export { HostError } from './host-error.js';

// Reading a file the page was given (a paste, a drop) or a held image's Blob as a data URL.

/** The file's (or Blob's) bytes as a data URL; rejects with the reader's error. */
export function readFileAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

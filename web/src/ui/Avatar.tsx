// The picture of a person by name, with a photo picker: a tap offers the
// camera or the photo library, the chosen photo is cropped to a square here
// and sent to the app, which keeps it on this machine under the lower-cased
// name. A camera the browser refuses shows the permission alert. The sheets
// cover the whole screen the picture is on, not the card or list row that
// holds it (a card is clipped and moves), so they are drawn at the screen.
import type { ComponentChildren } from 'preact';
import { createPortal } from 'preact/compat';
import { useEffect, useRef, useState } from 'preact/hooks';
import { SystemSymbol } from '../icons';
import { t } from '../l10n';
import { showNotice } from '../store';
import { ActionSheet, Alert } from './Sheet';

const OUTPUT_PX = 1024;
const MAX_ZOOM = 4;

async function cameraRefused(): Promise<boolean> {
  try {
    const status = await navigator.permissions.query({ name: 'camera' as PermissionName });
    return status.state === 'denied';
  } catch {
    return false;
  }
}

async function uploadPicture(name: string, picture: Blob): Promise<boolean> {
  const response = await fetch(`/api/picture?name=${encodeURIComponent(name)}`, {
    method: 'POST',
    headers: { 'Content-Type': picture.type },
    body: picture,
  }).catch(() => null);
  if (response?.ok) return true;
  const answer = (await response?.json().catch(() => null)) as { error?: string } | null;
  showNotice(answer?.error ?? t('The photo could not be saved.'));
  return false;
}

interface CropProps {
  file: File;
  onDone: (picture: Blob | null) => void;
}

function CropSheet({ file, onDone }: CropProps) {
  const frame = useRef<HTMLDivElement>(null);
  const [image, setImage] = useState<HTMLImageElement | null>(null);
  const [zoom, setZoom] = useState(1);
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const [side, setSide] = useState(300);
  const drag = useRef<{ id: number; x: number; y: number } | null>(null);

  useEffect(() => {
    const url = URL.createObjectURL(file);
    const loaded = new Image();
    loaded.onload = () => setImage(loaded);
    loaded.onerror = () => {
      showNotice(t('This file is not a picture.'));
      onDone(null);
    };
    loaded.src = url;
    return () => URL.revokeObjectURL(url);
  }, [file]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (frame.current) setSide(frame.current.clientWidth);
  }, [image]);

  const base = image ? Math.max(side / image.naturalWidth, side / image.naturalHeight) : 1;
  const scale = base * zoom;
  const width = (image?.naturalWidth ?? 0) * scale;
  const height = (image?.naturalHeight ?? 0) * scale;
  const clamp = (x: number, y: number, w = width, h = height) => ({
    x: Math.min(0, Math.max(side - w, x)),
    y: Math.min(0, Math.max(side - h, y)),
  });
  const centred = clamp((side - width) / 2 + offset.x, (side - height) / 2 + offset.y);

  const setZoomKeepingCentre = (next: number) => {
    const z = Math.min(MAX_ZOOM, Math.max(1, next));
    setOffset({ x: (offset.x * z) / zoom, y: (offset.y * z) / zoom });
    setZoom(z);
  };

  const confirm = () => {
    if (!image) return;
    const canvas = document.createElement('canvas');
    canvas.width = OUTPUT_PX;
    canvas.height = OUTPUT_PX;
    const context = canvas.getContext('2d');
    if (!context) return;
    context.drawImage(image, -centred.x / scale, -centred.y / scale, side / scale, side / scale, 0, 0, OUTPUT_PX, OUTPUT_PX);
    canvas.toBlob((blob) => onDone(blob), 'image/jpeg', 0.92);
  };

  return (
    <div class="scrim">
      <div class="crop-sheet" role="dialog" aria-modal="true" aria-label={t('Move and Scale')}>
        <p class="crop-title">{t('Move and Scale')}</p>
        <div
          ref={frame}
          class="crop-frame"
          onPointerDown={(event) => {
            drag.current = { id: event.pointerId, x: event.clientX, y: event.clientY };
            event.currentTarget.setPointerCapture(event.pointerId);
          }}
          onPointerMove={(event) => {
            const start = drag.current;
            if (!start || start.id !== event.pointerId) return;
            drag.current = { id: start.id, x: event.clientX, y: event.clientY };
            const moved = clamp(centred.x + event.clientX - start.x, centred.y + event.clientY - start.y);
            setOffset({ x: moved.x - (side - width) / 2, y: moved.y - (side - height) / 2 });
          }}
          onPointerUp={() => (drag.current = null)}
          onWheel={(event) => {
            event.preventDefault();
            setZoomKeepingCentre(zoom * (event.deltaY < 0 ? 1.08 : 1 / 1.08));
          }}
        >
          {image && (
            <img
              src={image.src}
              alt=""
              draggable={false}
              style={{ width: `${width}px`, height: `${height}px`, transform: `translate(${centred.x}px, ${centred.y}px)` }}
            />
          )}
        </div>
        <input
          class="crop-zoom"
          type="range"
          min={1}
          max={MAX_ZOOM}
          step={0.01}
          value={zoom}
          aria-label={t('Zoom')}
          onInput={(event) => setZoomKeepingCentre(Number(event.currentTarget.value))}
        />
        <div class="crop-actions">
          <button type="button" class="text-button" onClick={() => onDone(null)}>
            {t('Cancel')}
          </button>
          <button type="button" class="text-button strong" disabled={!image} onClick={confirm}>
            {t('Choose')}
          </button>
        </div>
      </div>
    </div>
  );
}

interface Props {
  name: string;
  size: number;
  picture: string | null; // the picture's address; null when the name has none
}

export function Avatar({ name, size, picture }: Props) {
  const root = useRef<HTMLDivElement>(null);
  const [layer, setLayer] = useState<Element | null>(null);
  useEffect(() => setLayer(root.current?.closest('.screen') ?? document.body), []);
  const atScreen = (content: ComponentChildren) => (layer ? createPortal(content, layer) : null);
  const cameraInput = useRef<HTMLInputElement>(null);
  const libraryInput = useRef<HTMLInputElement>(null);
  const [sheet, setSheet] = useState<'none' | 'source' | 'refused'>('none');
  const [file, setFile] = useState<File | null>(null);
  const [preview, setPreview] = useState<string | null>(null);
  const [missing, setMissing] = useState<string | null>(null); // an address that answered no picture

  useEffect(() => () => {
    if (preview) URL.revokeObjectURL(preview);
  }, [preview]);

  const chooseCamera = async () => {
    setSheet('none');
    if (await cameraRefused()) setSheet('refused');
    else cameraInput.current?.click();
  };
  const picked = (event: Event) => {
    const input = event.currentTarget as HTMLInputElement;
    const chosen = input.files?.[0] ?? null;
    input.value = '';
    if (chosen) setFile(chosen);
  };
  // The cropped photo shows at once; one the server did not store goes
  // again, back to the stored picture, so the page never shows a photo that
  // is not kept.
  const cropped = async (result: Blob | null) => {
    setFile(null);
    if (!result) return;
    const shownAddress = URL.createObjectURL(result);
    setPreview(shownAddress);
    if (await uploadPicture(name, result)) return;
    setPreview((current) => (current === shownAddress ? null : current));
  };

  const shown = preview ?? picture;
  return (
    <div ref={root} class="avatar" style={{ '--avatar-size': `${size}px` }}>
      <button type="button" class="avatar-button" aria-label={t('Choose a photo')} onClick={() => setSheet('source')}>
        <span class="avatar-picture">
          {shown && shown !== missing && <img src={shown} alt="" draggable={false} onError={() => setMissing(shown)} />}
        </span>
        <span class="avatar-camera" aria-hidden="true">
          <SystemSymbol name="camera" size={Math.max(18, Math.round(size * 0.12))} color="#FFFFFF" />
        </span>
      </button>
      <p class="avatar-note">{t('* Photo will not be uploaded')}</p>
      <p class="avatar-name">{name}</p>
      <input ref={cameraInput} type="file" accept="image/*" capture="user" hidden onChange={picked} />
      <input ref={libraryInput} type="file" accept="image/jpeg,image/png,image/webp,image/heic,image/*" hidden onChange={picked} />
      {atScreen(
        <>
          {sheet === 'source' && (
            <ActionSheet
              title={t('Choose Image Source')}
              actions={[
                { label: t('Camera'), onSelect: () => void chooseCamera() },
                {
                  label: t('Photo Library'),
                  onSelect: () => {
                    setSheet('none');
                    libraryInput.current?.click();
                  },
                },
              ]}
              cancel={{ label: t('Cancel'), onSelect: () => setSheet('none'), style: 'cancel' }}
            />
          )}
          {sheet === 'refused' && (
            <Alert
              title={t('Permission Denied')}
              message={t('Please allow access to your photo library or camera in Settings.')}
              onCancel={() => setSheet('none')}
              actions={[
                { label: t('Settings'), onSelect: () => setSheet('none') },
                { label: t('Cancel'), onSelect: () => setSheet('none'), style: 'cancel' },
              ]}
            />
          )}
          {file && <CropSheet file={file} onDone={(result) => void cropped(result)} />}
        </>,
      )}
    </div>
  );
}

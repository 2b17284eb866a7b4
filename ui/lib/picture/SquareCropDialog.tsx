// The body of the square crop dialog: the user picks a 1:1 section of a picture with zoom,
// position sliders and dragging, and gets it back as a square PNG file sized by the mode. The
// owner places it in a Modal and closes that in both callbacks.

import { useEffect, useRef, useState, type PointerEvent } from "react";
import { createSurface, decodePicture, drawingContext, encodePng } from "./pictureTools";
import {
  CROP_SOURCE_SIDE,
  PREVIEW_SIDE,
  acceptsPictureFile,
  cropMode,
  cropSquare,
  draggedPosition,
  oversizeMessage,
  scaledSize,
} from "./squareCrop";
import "./picture.css";

export interface SquareCropDialogProps {
  file: File;
  avatar?: boolean;
  onCancel: () => void;
  onCrop: (cropped: File) => void;
}

interface Point {
  x: number;
  y: number;
}

export function SquareCropDialog({ file, avatar = false, onCancel, onCrop }: SquareCropDialogProps) {
  const mode = cropMode(avatar);
  const [source, setSource] = useState<HTMLCanvasElement | null>(null);
  const [zoom, setZoom] = useState(1);
  const [horizontal, setHorizontal] = useState(50);
  const [vertical, setVertical] = useState(50);
  const [alert, setAlert] = useState("");
  const previewRef = useRef<HTMLCanvasElement>(null);
  const anchor = useRef<Point | null>(null);
  // The file the dialog currently shows; a crop encoded for an earlier file, or one that finishes
  // after the dialog closed (the user gave up meanwhile), is not handed out.
  const currentFile = useRef(file);
  currentFile.current = file;
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  useEffect(() => {
    setSource(null);
    anchor.current = null;
    const limits = cropMode(avatar);
    if (!acceptsPictureFile(file, limits.maxBytes)) {
      setAlert(limits.typeOrSizeMessage);
      return;
    }
    setAlert("");
    setZoom(1);
    setHorizontal(50);
    setVertical(50);

    let current = true;
    let release: (() => void) | null = null;
    decodePicture(file).then(
      (picture) => {
        if (!current) {
          picture.release();
          return;
        }
        release = picture.release;
        const refusal = oversizeMessage(picture.width, picture.height, avatar);
        if (refusal) {
          setAlert(refusal);
          return;
        }
        // Every redraw while dragging copies from this bounded copy, never from the full picture.
        const size = scaledSize(picture.width, picture.height, CROP_SOURCE_SIDE);
        const surface = createSurface(size.width, size.height);
        if (!surface) {
          setAlert("无法创建图片预览");
          return;
        }
        surface.context.drawImage(picture.image, 0, 0, size.width, size.height);
        setSource(surface.canvas);
      },
      () => {
        if (current) setAlert("无法读取图片");
      },
    );
    return () => {
      current = false;
      release?.();
    };
  }, [file, avatar]);

  useEffect(() => {
    const preview = previewRef.current;
    const context = preview && drawingContext(preview);
    if (!context) return;
    context.clearRect(0, 0, PREVIEW_SIDE, PREVIEW_SIDE);
    if (!source) return;
    const square = cropSquare(source, zoom, horizontal, vertical);
    context.drawImage(source, square.x, square.y, square.side, square.side, 0, 0, PREVIEW_SIDE, PREVIEW_SIDE);
  }, [source, zoom, horizontal, vertical]);

  const onPointerDown = (event: PointerEvent<HTMLCanvasElement>) => {
    event.currentTarget.setPointerCapture?.(event.pointerId);
    anchor.current = { x: event.clientX, y: event.clientY };
  };
  const onPointerMove = (event: PointerEvent<HTMLCanvasElement>) => {
    const from = anchor.current;
    if (!from || !source) return;
    const shown = event.currentTarget.getBoundingClientRect();
    const dx = event.clientX - from.x;
    const dy = event.clientY - from.y;
    setHorizontal((position) => draggedPosition(position, dx, shown.width));
    setVertical((position) => draggedPosition(position, dy, shown.height));
    anchor.current = { x: event.clientX, y: event.clientY };
  };
  const endDrag = () => {
    anchor.current = null;
  };

  const confirm = async () => {
    const preview = previewRef.current;
    if (!source || !preview) return;
    const croppedFor = file;
    const output = createSurface(mode.outputSize, mode.outputSize);
    if (!output) {
      setAlert("无法输出图片");
      return;
    }
    output.context.drawImage(preview, 0, 0, mode.outputSize, mode.outputSize);
    const png = await encodePng(output.canvas);
    if (!open.current || currentFile.current !== croppedFor) return;
    if (!png) {
      setAlert("裁剪失败，请重试");
      return;
    }
    onCrop(new File([png], mode.outputName, { type: "image/png" }));
  };

  return (
    <div className="square-crop">
      <p className="square-crop-intro">固定 1:1 正方形裁剪。调整缩放和位置，{mode.introEnding}</p>
      <div className="square-crop-stage">
        <canvas
          ref={previewRef}
          className="square-crop-preview"
          width={PREVIEW_SIDE}
          height={PREVIEW_SIDE}
          aria-label="裁剪预览"
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={endDrag}
          onPointerCancel={endDrag}
        />
      </div>
      <div className="square-crop-controls">
        <Slider label="缩放" min={1} max={4} step={0.01} value={zoom} onChange={setZoom} />
        <Slider label="水平位置" min={0} max={100} step={1} value={horizontal} onChange={setHorizontal} />
        <Slider label="垂直位置" min={0} max={100} step={1} value={vertical} onChange={setVertical} />
      </div>
      <p className="square-crop-alert" role="alert" aria-live="assertive">
        {alert}
      </p>
      <div className="square-crop-actions">
        <button type="button" className="secondary-button" onClick={onCancel}>
          取消
        </button>
        <button type="button" className="primary-button" disabled={!source || alert !== ""} onClick={() => void confirm()}>
          使用正方形裁剪
        </button>
      </div>
    </div>
  );
}

function Slider(props: { label: string; min: number; max: number; step: number; value: number; onChange: (value: number) => void }) {
  return (
    <label className="square-crop-slider">
      <span>{props.label}</span>
      <input
        type="range"
        aria-label={props.label}
        min={props.min}
        max={props.max}
        step={props.step}
        value={props.value}
        onChange={(event) => props.onChange(Number(event.target.value))}
      />
    </label>
  );
}

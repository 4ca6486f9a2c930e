"""Writes stand-in voice models, each as OUTPUT_DIR/<name>/morvane_int8.onnx.

usage: make_voice_models.py OUTPUT_DIR [VOICE_FILES_DIR]

voice: inputs "input_ids" (int64, 1 x n), "speed" (float32, 1) and "voice"
(int64, 1); output "waveform" (float32, 1 x 32(n + 2)): every id / 256 held
for 32 samples, then the speed and the voice / 8, each held for 32 samples.
The tests compute the same waveform for the inputs they expect.
no_waveform: the same graph with the output named "audio".
style: inputs "input_ids", "style" (float32, 1 x 256) and "speed"; output
"waveform": the ids and the speed held as above, then the 256 style values
as they came, so a test sees which row of which voice file it was given.
With VOICE_FILES_DIR, style/voices/<name>.bin link to the voice files there.
broken: bytes that are no model.
"""
import os
import sys

import onnx
from onnx import TensorProto, helper

HOLD = 32
STYLE_WIDTH = 256
VOICES = ("af_heart", "bf_isabella", "am_puck", "bm_fable", "hf_alpha", "hm_omega", "ff_siwis", "em_alex")


def style_graph():
    consts = [
        helper.make_tensor("scale", TensorProto.FLOAT, [], [1.0 / 256.0]),
        helper.make_tensor("hold", TensorProto.INT64, [3], [1, 1, HOLD]),
        helper.make_tensor("flat", TensorProto.INT64, [2], [1, -1]),
        helper.make_tensor("axis2", TensorProto.INT64, [1], [2]),
        helper.make_tensor("shape11", TensorProto.INT64, [3], [1, 1, 1]),
    ]
    nodes = [
        helper.make_node("Cast", ["input_ids"], ["ids_f"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["ids_f", "scale"], ["ids_s"]),
        helper.make_node("Unsqueeze", ["ids_s", "axis2"], ["ids_3"]),
        helper.make_node("Expand", ["ids_3", "hold"], ["ids_held"]),
        helper.make_node("Reshape", ["ids_held", "flat"], ["ids_flat"]),
        helper.make_node("Reshape", ["speed", "shape11"], ["speed_3"]),
        helper.make_node("Expand", ["speed_3", "hold"], ["speed_held"]),
        helper.make_node("Reshape", ["speed_held", "flat"], ["speed_flat"]),
        helper.make_node("Reshape", ["style", "flat"], ["style_flat"]),
        helper.make_node("Concat", ["ids_flat", "speed_flat", "style_flat"], ["waveform"], axis=1),
    ]
    graph = helper.make_graph(
        nodes,
        "style_voice",
        [
            helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "n"]),
            helper.make_tensor_value_info("style", TensorProto.FLOAT, [1, STYLE_WIDTH]),
            helper.make_tensor_value_info("speed", TensorProto.FLOAT, [1]),
        ],
        [helper.make_tensor_value_info("waveform", TensorProto.FLOAT, [1, "m"])],
        initializer=consts,
    )
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def voice_graph(output_name):
    consts = [
        helper.make_tensor("scale", TensorProto.FLOAT, [], [1.0 / 256.0]),
        helper.make_tensor("eighth", TensorProto.FLOAT, [], [1.0 / 8.0]),
        helper.make_tensor("hold", TensorProto.INT64, [3], [1, 1, HOLD]),
        helper.make_tensor("flat", TensorProto.INT64, [2], [1, -1]),
        helper.make_tensor("axis2", TensorProto.INT64, [1], [2]),
        helper.make_tensor("shape11", TensorProto.INT64, [3], [1, 1, 1]),
    ]
    nodes = [
        helper.make_node("Cast", ["input_ids"], ["ids_f"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["ids_f", "scale"], ["ids_s"]),
        helper.make_node("Unsqueeze", ["ids_s", "axis2"], ["ids_3"]),
        helper.make_node("Expand", ["ids_3", "hold"], ["ids_held"]),
        helper.make_node("Reshape", ["ids_held", "flat"], ["ids_flat"]),
        helper.make_node("Reshape", ["speed", "shape11"], ["speed_3"]),
        helper.make_node("Expand", ["speed_3", "hold"], ["speed_held"]),
        helper.make_node("Reshape", ["speed_held", "flat"], ["speed_flat"]),
        helper.make_node("Cast", ["voice"], ["voice_f"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["voice_f", "eighth"], ["voice_s"]),
        helper.make_node("Reshape", ["voice_s", "shape11"], ["voice_3"]),
        helper.make_node("Expand", ["voice_3", "hold"], ["voice_held"]),
        helper.make_node("Reshape", ["voice_held", "flat"], ["voice_flat"]),
        helper.make_node("Concat", ["ids_flat", "speed_flat", "voice_flat"], [output_name], axis=1),
    ]
    graph = helper.make_graph(
        nodes,
        "voice",
        [
            helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "n"]),
            helper.make_tensor_value_info("speed", TensorProto.FLOAT, [1]),
            helper.make_tensor_value_info("voice", TensorProto.INT64, [1]),
        ],
        [helper.make_tensor_value_info(output_name, TensorProto.FLOAT, [1, "m"])],
        initializer=consts,
    )
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


out = sys.argv[1]
for name, output in (("voice", "waveform"), ("no_waveform", "audio")):
    os.makedirs(os.path.join(out, name), exist_ok=True)
    onnx.save(voice_graph(output), os.path.join(out, name, "morvane_int8.onnx"))
os.makedirs(os.path.join(out, "style"), exist_ok=True)
onnx.save(style_graph(), os.path.join(out, "style", "morvane_int8.onnx"))
if len(sys.argv) > 2:
    os.makedirs(os.path.join(out, "style", "voices"), exist_ok=True)
    for name in VOICES:
        os.symlink(os.path.join(os.path.abspath(sys.argv[2]), name + ".bin"),
                   os.path.join(out, "style", "voices", name + ".bin"))
os.makedirs(os.path.join(out, "broken"), exist_ok=True)
with open(os.path.join(out, "broken", "morvane_int8.onnx"), "wb") as f:
    f.write(b"not an onnx model\n")

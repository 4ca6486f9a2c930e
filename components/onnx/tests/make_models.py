"""Writes the small ONNX models the runtime tests load.

usage: make_models.py OUTPUT_DIR

scale.onnx: inputs "x" (float32, 1 x n) and "k" (int64, 1), outputs
"y" = x * 2 and "n" = k + 1 (int64) and "mask" = x > 0 (bool).
"""
import os
import sys

import onnx
from onnx import TensorProto, helper

out = sys.argv[1]
two = helper.make_tensor("two", TensorProto.FLOAT, [], [2.0])
one = helper.make_tensor("one", TensorProto.INT64, [], [1])
zero = helper.make_tensor("zero", TensorProto.FLOAT, [], [0.0])
graph = helper.make_graph(
    [
        helper.make_node("Mul", ["x", "two"], ["y"]),
        helper.make_node("Add", ["k", "one"], ["n"]),
        helper.make_node("Greater", ["x", "zero"], ["mask"]),
    ],
    "scale",
    [
        helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, "n"]),
        helper.make_tensor_value_info("k", TensorProto.INT64, [1]),
    ],
    [
        helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, "n"]),
        helper.make_tensor_value_info("n", TensorProto.INT64, [1]),
        helper.make_tensor_value_info("mask", TensorProto.BOOL, [1, "n"]),
    ],
    initializer=[two, one, zero],
)
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
model.ir_version = 8
onnx.checker.check_model(model)
onnx.save(model, os.path.join(out, "scale.onnx"))

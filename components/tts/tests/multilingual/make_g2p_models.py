"""Writes stand-in grapheme-to-phoneme models with the real model's inputs
"chars" (int64, batch x t) and "pad" (bool, batch x t) and output "best"
(int64, batch x 3t).

usage: make_g2p_models.py OUTPUT_DIR

echo.onnx:     best = for each input id, the id itself then two blanks, so the
               decoded phonemes spell out exactly what the model was given.
int32.onnx:    the same, but "chars" is declared int32 (the runtime refuses
               the engine's int64 ids).
"""
import os
import sys

import onnx
from onnx import TensorProto, helper


def echo(chars_type):
    nodes = []
    ids = "chars"
    if chars_type != TensorProto.INT64:
        nodes.append(helper.make_node("Cast", ["chars"], ["ids"], to=TensorProto.INT64))
        ids = "ids"
    nodes += [
        # Padding positions are zeroed (blank), as a real model ignores them.
        helper.make_node("Not", ["pad"], ["keep_bool"]),
        helper.make_node("Cast", ["keep_bool"], ["keep"], to=TensorProto.INT64),
        helper.make_node("Mul", [ids, "keep"], ["kept"]),
        helper.make_node("Unsqueeze", ["kept", "axis2"], ["column"]),
        helper.make_node("Mul", ["column", "zero"], ["blank"]),
        helper.make_node("Concat", ["column", "blank", "blank"], ["triples"], axis=2),
        helper.make_node("Reshape", ["triples", "flat"], ["best"]),
    ]
    graph = helper.make_graph(
        nodes,
        "g2p_stand_in",
        [
            helper.make_tensor_value_info("chars", chars_type, ["batch", "t"]),
            helper.make_tensor_value_info("pad", TensorProto.BOOL, ["batch", "t"]),
        ],
        [helper.make_tensor_value_info("best", TensorProto.INT64, ["batch", "t3"])],
        initializer=[
            helper.make_tensor("axis2", TensorProto.INT64, [1], [2]),
            helper.make_tensor("zero", TensorProto.INT64, [], [0]),
            helper.make_tensor("flat", TensorProto.INT64, [2], [0, -1]),
        ],
    )
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


out = sys.argv[1]
onnx.save(echo(TensorProto.INT64), os.path.join(out, "echo.onnx"))
onnx.save(echo(TensorProto.INT32), os.path.join(out, "int32.onnx"))

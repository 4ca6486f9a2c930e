"""Writes a stand-in recogniser in the Moonshine file layout.

usage: make_standin.py OUTPUT_DIR WORD...

The four models have the input and output order sherpa-onnx's Moonshine
recogniser feeds and reads. Audio whose mean absolute level is under 0.001
decodes to nothing; any other audio to the given words, one token each, then
the end token. The preprocessor makes one frame per 64 samples, so the
recogniser's length limit (int(n // 64 * 0.144) tokens for n samples) lets
1600 samples through with three words, and with many words the text tells how
long the decoded piece was.
"""
import os
import sys

import onnx
from onnx import TensorProto, helper

out = sys.argv[1]
words = sys.argv[2:]
FRAME = 64


def save(graph, name):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(out, name))


def const(name, dtype, dims, values):
    return helper.make_tensor(name, dtype, dims, values)


# preprocess: audio [1, n] -> features [1, n // 64, 64]
save(
    helper.make_graph(
        [
            helper.make_node("Shape", ["audio"], ["shape"]),
            helper.make_node("Gather", ["shape", "one_i"], ["n"], axis=0),
            helper.make_node("Div", ["n", "frame"], ["t"]),
            helper.make_node("Mul", ["t", "frame"], ["end"]),
            helper.make_node("Unsqueeze", ["end", "zero_1d"], ["end_1d"]),
            helper.make_node("Slice", ["audio", "zero_1d", "end_1d", "one_1d"], ["cut"]),
            helper.make_node("Reshape", ["cut", "frames_shape"], ["features"]),
        ],
        "preprocess",
        [helper.make_tensor_value_info("audio", TensorProto.FLOAT, [1, "n"])],
        [helper.make_tensor_value_info("features", TensorProto.FLOAT, [1, "t", FRAME])],
        initializer=[
            const("one_i", TensorProto.INT64, [], [1]),
            const("frame", TensorProto.INT64, [], [FRAME]),
            const("zero_1d", TensorProto.INT64, [1], [0]),
            const("one_1d", TensorProto.INT64, [1], [1]),
            const("frames_shape", TensorProto.INT64, [3], [1, -1, FRAME]),
        ],
    ),
    "preprocess.onnx",
)

# encode: features [1, t, 64], features_len [1] (int32) -> encoder_out [1, t, 64]
save(
    helper.make_graph(
        [
            helper.make_node("Cast", ["features_len"], ["len_f"], to=TensorProto.FLOAT),
            helper.make_node("Mul", ["len_f", "zero_f"], ["nothing"]),
            helper.make_node("Add", ["features", "nothing"], ["encoder_out"]),
        ],
        "encode",
        [
            helper.make_tensor_value_info("features", TensorProto.FLOAT, [1, "t", FRAME]),
            helper.make_tensor_value_info("features_len", TensorProto.INT32, [1]),
        ],
        [helper.make_tensor_value_info("encoder_out", TensorProto.FLOAT, [1, "t", FRAME])],
        initializer=[const("zero_f", TensorProto.FLOAT, [], [0.0])],
    ),
    "encode.int8.onnx",
)

# Token ids: 0 <unk>, 1 <s>, 2 </s>, then one per word. Step k (seq_len k)
# emits row k - 1 of the table: the words in order, then </s> for good.
vocab = 3 + len(words)
rows = len(words) + 1
table = []
for k in range(rows):
    target = 3 + k if k < len(words) else 2
    table.extend(10.0 if v == target else 0.0 for v in range(vocab))


def decoder(name, cached):
    inputs = [
        helper.make_tensor_value_info("tokens", TensorProto.INT32, [1, 1]),
        helper.make_tensor_value_info("encoder_out", TensorProto.FLOAT, [1, "t", FRAME]),
        helper.make_tensor_value_info("seq_len", TensorProto.INT32, [1]),
    ]
    nodes = [
        helper.make_node("Cast", ["seq_len"], ["step"], to=TensorProto.INT64),
        helper.make_node("Sub", ["step", "one"], ["row"]),
        helper.make_node("Clip", ["row", "zero", "last"], ["row_c"]),
        helper.make_node("Gather", ["table", "row_c"], ["picked"], axis=0),
        helper.make_node("Reshape", ["picked", "logits_shape"], ["logits"]),
    ]
    if cached:
        inputs.append(helper.make_tensor_value_info("past", TensorProto.FLOAT, [1]))
        nodes.append(helper.make_node("Identity", ["past"], ["present"]))
    else:
        nodes.append(helper.make_node("Identity", ["state0"], ["present"]))
        # Quiet audio: the end token wins the first step.
        nodes[-2] = helper.make_node("Reshape", ["picked", "logits_shape"], ["plain"])
        nodes += [
            helper.make_node("Abs", ["encoder_out"], ["level"]),
            helper.make_node("ReduceMean", ["level"], ["mean"], keepdims=0),
            helper.make_node("Less", ["mean", "quiet"], ["is_quiet"]),
            helper.make_node("Cast", ["is_quiet"], ["quiet_f"], to=TensorProto.FLOAT),
            helper.make_node("Mul", ["quiet_f", "end_bonus"], ["bonus"]),
            helper.make_node("Add", ["plain", "bonus"], ["logits"]),
        ]
    init = [
        const("table", TensorProto.FLOAT, [rows, vocab], table),
        const("one", TensorProto.INT64, [], [1]),
        const("zero", TensorProto.INT64, [], [0]),
        const("last", TensorProto.INT64, [], [rows - 1]),
        const("logits_shape", TensorProto.INT64, [3], [1, 1, vocab]),
    ]
    if not cached:
        init.append(const("state0", TensorProto.FLOAT, [1], [0.0]))
        init.append(const("quiet", TensorProto.FLOAT, [], [0.001]))
        init.append(const("end_bonus", TensorProto.FLOAT, [1, 1, vocab],
                          [100.0 if v == 2 else 0.0 for v in range(vocab)]))
    save(
        helper.make_graph(
            nodes,
            name,
            inputs,
            [
                helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, 1, vocab]),
                helper.make_tensor_value_info("present", TensorProto.FLOAT, [1]),
            ],
            initializer=init,
        ),
        name + ".int8.onnx",
    )


decoder("uncached_decode", cached=False)
decoder("cached_decode", cached=True)

with open(os.path.join(out, "tokens.txt"), "w", encoding="utf-8") as f:
    f.write("<unk> 0\n<s> 1\n</s> 2\n")
    for i, word in enumerate(words):
        f.write("\u2581%s %d\n" % (word, 3 + i))

// One record's channel between a writer and a reader, each coding against its own baseline: the copy
// of what it last wrote or read.
#pragma once
#include <gtest/gtest.h>

#include "Core/Utils/BitStream/BitStreamDelta.h"

struct DeltaChannel {
  BitStream writerBase, readerBase, wire;
  bool haveBaseline = false;

  // `write(BitStreamDelta&)` fills the wire; returns the bits it took.
  template <class Write>
  u32 Send(Write&& write) {
    BitStream copy, fresh;
    wire.Swap(fresh);
    BitStreamDelta w(haveBaseline ? &writerBase : nullptr, &copy, &wire, nullptr);
    write(w);
    EXPECT_FALSE(w.failed);
    writerBase.Swap(copy);
    return wire.bitsUsed;
  }
  // `read(BitStreamDelta&)` answers whether the record was taken.
  template <class Read>
  bool Receive(Read&& read) {
    BitStream copy;
    BitStreamDelta rd(haveBaseline ? &readerBase : nullptr, &copy, nullptr, &wire);
    const bool ok = read(rd);
    readerBase.Swap(copy);
    haveBaseline = true;
    return ok;
  }
};

/*
 * Exercises a doubly linked list whose nodes belong to the caller. The fixture supplies five nodes
 * with known data; tests link and unlink them and compare the result with the expected sequence.
 * Each such comparison also checks the backward links, the size and the empty flag.
 */
#include "list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Fixture : ::testing::Test {
  List list;
  ListNode n[5];
  void SetUp() override {
    List_Init(&list);
    for (int i = 0; i < 5; ++i) {
      n[i] = ListNode{};
      // Node i carries 100 + i, so an expected {100, 101, 103} reads as n[0], n[1], n[3].
      List_SetNodeData(&n[i], static_cast<uintptr_t>(100 + i));
    }
  }
  // Walks both ways and checks the links agree.
  std::vector<uintptr_t> contents() {
    std::vector<uintptr_t> fwd, back;
    for (ListNode *p = List_GetHead(&list); p; p = List_GetNextNode(p)) fwd.push_back(List_GetNodeData(p));
    // Inserting at the front turns the backward walk into head-to-tail order, so it equals the
    // forward one only if every prev link mirrors a next link.
    for (ListNode *p = List_GetTail(&list); p; p = List_GetPrevNode(p)) back.insert(back.begin(), List_GetNodeData(p));
    EXPECT_EQ(fwd, back);
    EXPECT_EQ(fwd.size(), List_GetSize(&list));
    EXPECT_EQ(fwd.empty() ? 1 : 0, List_IsEmpty(&list));
    return fwd;
  }
};
using ListTest = Fixture;
using V = std::vector<uintptr_t>;

int data_equals(const void *key, const ListNode *node) {
  return List_GetNodeData(node) == *static_cast<const uintptr_t *>(key);
}

TEST_F(ListTest, EmptyListHasNothingToRemove) {
  EXPECT_EQ(V{}, contents());
  EXPECT_EQ(nullptr, List_RemoveHead(&list));
  EXPECT_EQ(nullptr, List_RemoveTail(&list));
  EXPECT_EQ(nullptr, List_GetHead(&list));
  EXPECT_EQ(nullptr, List_GetTail(&list));
}

TEST_F(ListTest, InsertsAtBothEndsAndNextToAReference) {
  List_InsertTail(&list, &n[1]);
  List_InsertHead(&list, &n[0]);
  List_InsertTail(&list, &n[3]);
  EXPECT_EQ((V{100, 101, 103}), contents());
  List_InsertAfter(&list, &n[2], &n[1]);
  EXPECT_EQ((V{100, 101, 102, 103}), contents());
  List_InsertAfter(&list, &n[4], &n[3]);  // after the tail: new tail
  EXPECT_EQ(&n[4], List_GetTail(&list));
  // n[0] is unlinked before it is inserted again, since one pair of links can hold only one place
  // in a list.
  List_RemoveNode(&list, &n[0]);
  List_InsertBefore(&list, &n[0], &n[1]);  // before the head: new head
  EXPECT_EQ(&n[0], List_GetHead(&list));
  EXPECT_EQ((V{100, 101, 102, 103, 104}), contents());
}

TEST_F(ListTest, InsertNextToAReferenceOnAnEmptyListMakesTheOnlyNode) {
  List_InsertAfter(&list, &n[0], nullptr);
  EXPECT_EQ(V{100}, contents());
  // Resetting the list simply forgets n[0]; the fixture owns the nodes, so nothing leaks.
  List_Init(&list);
  List_InsertBefore(&list, &n[1], nullptr);
  EXPECT_EQ(V{101}, contents());
}

TEST_F(ListTest, RemovesAnyNodeAndLeavesItsOwnLinks) {
  for (auto &node : n) List_InsertTail(&list, &node);
  List_RemoveNode(&list, &n[2]);
  EXPECT_EQ((V{100, 101, 103, 104}), contents());
  // The removed node still points at its former neighbours, so its links say nothing about
  // membership; List_CheckNode below still reports it as absent.
  EXPECT_EQ(&n[3], n[2].next);
  EXPECT_EQ(&n[1], n[2].prev);
  EXPECT_EQ(&n[0], List_RemoveHead(&list));
  EXPECT_EQ(&n[4], List_RemoveTail(&list));
  EXPECT_EQ((V{101, 103}), contents());
  EXPECT_EQ(1, List_CheckNode(&list, &n[3]));
  EXPECT_EQ(0, List_CheckNode(&list, &n[2]));
}

TEST_F(ListTest, RemovingTheOnlyNodeEmptiesTheList) {
  List_InsertHead(&list, &n[0]);
  // Head and tail must both be cleared here; contents() starts a walk from each and would expose a
  // stale one.
  List_RemoveNode(&list, &n[0]);
  EXPECT_EQ(V{}, contents());
  List_InsertTail(&list, &n[1]);
  EXPECT_EQ(&n[1], List_RemoveTail(&list));
  EXPECT_EQ(V{}, contents());
}

TEST_F(ListTest, SearchReturnsTheFirstMatchFromTheHead) {
  for (auto &node : n) List_InsertTail(&list, &node);
  // n[1] and n[3] now both hold 101, so getting n[1] shows that the search runs from the head.
  List_SetNodeData(&n[3], 101);
  uintptr_t key = 101;
  EXPECT_EQ(&n[1], List_SearchNode(&list, &key, data_equals));
  key = 7;
  EXPECT_EQ(nullptr, List_SearchNode(&list, &key, data_equals));
}

}  // namespace
